/*
 * Packs the seven registers of a DIOC call into 28 little-endian bytes and unpacks them, in one
 * order that both directions must share.
 */
#include "platform/device_io.h"

namespace platform {

namespace {
// Bytes past the end are dropped without an error: a 10-byte buffer takes ebx, edx and the low
// half of ecx.
void Put32(std::span<uint8_t> out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i)
    if (at + i < out.size()) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Bytes past the end read as zero.
uint32_t Get32(std::span<const uint8_t> in, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    if (at + i < in.size()) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
  return v;
}
}  // namespace

void PutDiocRegisters(const DiocRegisters& regs, std::span<uint8_t> out) {
  const uint32_t values[] = {regs.ebx, regs.edx, regs.ecx,  regs.eax,
                             regs.edi, regs.esi, regs.flags};
  for (size_t i = 0; i < 7; ++i) Put32(out, i * 4, values[i]);
}

DiocRegisters GetDiocRegisters(std::span<const uint8_t> in) {
  DiocRegisters r;
  r.ebx = Get32(in, 0);
  r.edx = Get32(in, 4);
  r.ecx = Get32(in, 8);
  r.eax = Get32(in, 12);
  r.edi = Get32(in, 16);
  r.esi = Get32(in, 20);
  r.flags = Get32(in, 24);
  return r;
}

}  // namespace platform
