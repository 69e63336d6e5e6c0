// The SCSI part of the 16-bit agent (id 23): this build finds no adapter, so it shows and
// writes nothing.
#pragma once

#include "detect/scsi.h"

namespace kvx::win16 {

class ScsiPart : public kvx::ScsiPart {
 public:
  using kvx::ScsiPart::ScsiPart;
  int Detect() override {
    adapterPresent = 0;
    return 1;
  }
};

}  // namespace kvx::win16
