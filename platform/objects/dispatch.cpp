// Class ids in their text form, and the framework's automation base class.
#include <cstdio>

#include "platform/crt.h"
#include "platform/objects.h"

namespace platform {

const Guid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const Guid IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

std::string Guid::ToString() const {
  char text[40];
  // The text takes 38 characters and a terminator, which fits the 40 bytes.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                data4[6], data4[7]);
  return text;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
  // Braces come off only as a pair; a 36-digit form with a single brace has 37 characters and
  // fails the length test below.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  uint8_t bytes[16];
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    // The dashes split the text into groups of 8, 4, 4, 4 and 12 digits. Each group is even, so
    // the two-digit step below never straddles a dash or runs past the end, and the 32 digits fill
    // bytes exactly.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int value = 0;
    for (int k = 0; k < 2; ++k, ++i) {
      const char c = text[i];
      int v = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (v < 0) return std::nullopt;
      value = value << 4 | v;
    }
    bytes[n++] = static_cast<uint8_t>(value);
  }
  Guid g;
  // The text has the highest digits first, and shifting keeps the result independent of the host's
  // byte order: "2BEC2664" gives the bytes 2B EC 26 64 and data1 0x2BEC2664.
  g.data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
            static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  g.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  g.data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return g;
}

AutomationObject::AutomationObject(const Guid& iid, std::string className,
                                   std::vector<PropertyInfo> properties)
    : iid_(iid), className_(std::move(className)), properties_(std::move(properties)) {}

uint32_t AutomationObject::AddRef() { return ++references_; }

uint32_t AutomationObject::Release() {
  // The count is copied because references_ no longer exists after the delete. Objects must
  // therefore come from new.
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT AutomationObject::QueryInterface(const Guid& iid, Dispatch*& out) {
  out = nullptr;
  // The three accepted ids yield the same pointer, each time with a reference the caller must
  // release; on refusal `out` stays null.
  if (iid != IID_IUnknown && iid != IID_IDispatch && iid != iid_) return E_NOINTERFACE;
  AddRef();
  out = this;
  return S_OK;
}

HRESULT AutomationObject::GetIDsOfNames(std::string_view name, int32_t& dispid) {
  dispid = -1;
  for (size_t i = 0; i < properties_.size(); ++i) {
    if (crt::EqualNoCase(properties_[i].name, name)) {
      // Ids start at 1, so the property at index 0 has id 1; Invoke subtracts the 1 again.
      dispid = static_cast<int32_t>(i + 1);
      return S_OK;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT AutomationObject::GetTypeInfo(TypeInfo& info) {
  info.className = className_;
  info.properties = properties_;
  return S_OK;
}

HRESULT AutomationObject::Invoke(int32_t dispid, uint16_t flags, std::span<const Variant> args,
                                 Variant& result, ExcepInfo& exception) {
  result = Variant{};
  exception = ExcepInfo{};
  // The lower bound is tested first, so a negative id never reaches the cast to size_t.
  if (dispid < 1 || static_cast<size_t>(dispid) > properties_.size())
    return DISP_E_MEMBERNOTFOUND;
  // A write is refused before the read flags are looked at, even when both are set.
  if (flags & DISPATCH_PROPERTYPUT) {
    exception.scode = E_FAIL;
    exception.description = kSetNotSupportedText;
    return DISP_E_EXCEPTION;
  }
  if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
  if (!args.empty()) return DISP_E_BADPARAMCOUNT;
  // The checks above guarantee an index below properties_.size().
  result = GetProperty(static_cast<size_t>(dispid - 1));
  return S_OK;
}

}  // namespace platform
