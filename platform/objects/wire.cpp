/*
 * Turns requests and replies into bytes and back, and cuts a byte stream into message bodies. An
 * Encode function fills a Writer and Frame puts the length in front; at the other end FrameReader
 * hands out the body and a Decode function reads it through a Reader. Fields carry no names on the
 * wire, so an encoder and its decoder must handle the same fields in the same order, and a change
 * to one needs the same change to the other.
 */
#include "platform/objects/wire.h"

#include <cstring>

namespace platform::objects {
namespace {

class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    for (int i = 0; i < 2; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Text(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
  }
  void Id(const Guid& g) {
    U32(g.data1);
    U16(g.data2);
    U16(g.data3);
    out_.insert(out_.end(), g.data4.begin(), g.data4.end());
  }
  // VT_I2 and VT_BOOL also travel as four bytes, so the reader has to check that they fit;
  // VT_EMPTY is its type alone.
  void Value(const Variant& v) {
    U16(v.vt);
    if (v.vt == VT_BSTR)
      Text(v.text);
    else if (v.vt != VT_EMPTY)
      I32(v.number);
  }
  Bytes Take() { return std::move(out_); }

 private:
  Bytes out_;
};

// Reads the span in place, so the body must outlive the reader. A failed read returns false and
// leaves its reason behind, which lets callers chain reads with && and stop at the first that
// fails.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  bool U8(uint8_t& v) {
    if (!Need(1)) return false;
    v = in_[pos_++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (!Need(2)) return false;
    v = static_cast<uint16_t>(in_[pos_] | in_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (!Need(4)) return false;
    v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | in_[pos_ + static_cast<size_t>(i)];
    pos_ += 4;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u = 0;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool Text(std::string& s) {
    uint32_t size = 0;
    if (!U32(size) || !Need(size)) return Fail("text runs past the end");
    s.assign(reinterpret_cast<const char*>(in_.data() + pos_), size);
    pos_ += size;
    return true;
  }
  bool Id(Guid& g) {
    if (!U32(g.data1) || !U16(g.data2) || !U16(g.data3) || !Need(8)) return false;
    std::memcpy(g.data4.data(), in_.data() + pos_, 8);
    pos_ += 8;
    return true;
  }
  bool Value(Variant& v) {
    v = Variant{};
    if (!U16(v.vt)) return false;
    switch (v.vt) {
      case VT_EMPTY:
        return true;
      case VT_BSTR:
        return Text(v.text);
      case VT_I2:
      case VT_BOOL: {
        if (!I32(v.number)) return false;
        // The number arrived in 32 bits: 40000 is refused here, not cut down to 16 bits.
        if (v.number < -32768 || v.number > 32767) return Fail("16-bit value out of range");
        if (v.vt == VT_BOOL && v.number != 0 && v.number != VARIANT_TRUE)
          return Fail("boolean neither true nor false");
        return true;
      }
      case VT_I4:
        return I32(v.number);
      default:
        return Fail("unknown variant type " + std::to_string(v.vt));
    }
  }
  bool End() {
    if (!error_.empty()) return false;
    if (pos_ != in_.size()) return Fail(std::to_string(in_.size() - pos_) + " bytes left over");
    return true;
  }
  // Keeps the first reason given and returns false, so that a caller can return the call itself.
  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }
  const std::string& Error() const { return error_; }

 private:
  bool Need(size_t n) {
    // pos_ never passes the size, so the subtraction cannot wrap, while pos_ + n could for a large
    // n from the wire where size_t has 32 bits.
    if (in_.size() - pos_ >= n) return true;
    return Fail("cut short");
  }
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  std::string error_;
};

bool Finish(Reader& r, bool ok, std::string& error) {
  if (ok && r.End()) return true;
  error = r.Error().empty() ? "malformed" : r.Error();
  return false;
}

}  // namespace

Bytes EncodeRequest(const Request& q) {
  Writer w;
  w.U8(static_cast<uint8_t>(q.op));
  switch (q.op) {
    case Op::Hello:
      w.U32(q.magic);
      w.U16(q.version);
      break;
    case Op::Create:
      w.Id(q.clsid);
      w.Id(q.iid);
      break;
    case Op::QueryInterface:
      w.U32(q.object);
      w.Id(q.iid);
      break;
    case Op::GetIds:
      w.U32(q.object);
      w.Text(q.name);
      break;
    case Op::Invoke:
      w.U32(q.object);
      w.I32(q.dispid);
      w.U16(q.flags);
      w.U16(static_cast<uint16_t>(q.args.size()));
      for (const Variant& v : q.args) w.Value(v);
      break;
    case Op::TypeInfo:
    case Op::Release:
      w.U32(q.object);
      break;
  }
  return w.Take();
}

bool DecodeRequest(std::span<const uint8_t> body, Request& q, std::string& error) {
  // Clears arguments left from an earlier decode; after a failure the request may be partly
  // filled.
  q = Request{};
  Reader r(body);
  uint8_t op = 0;
  if (!r.U8(op)) return Finish(r, false, error);
  bool ok = false;
  // Op has a fixed underlying type, so any byte may be cast to it; the default case refuses the
  // unknown ones.
  q.op = static_cast<Op>(op);
  switch (q.op) {
    case Op::Hello:
      ok = r.U32(q.magic) && r.U16(q.version);
      break;
    case Op::Create:
      ok = r.Id(q.clsid) && r.Id(q.iid);
      break;
    case Op::QueryInterface:
      ok = r.U32(q.object) && r.Id(q.iid);
      break;
    case Op::GetIds:
      ok = r.U32(q.object) && r.Text(q.name);
      break;
    case Op::Invoke: {
      uint16_t count = 0;
      ok = r.U32(q.object) && r.I32(q.dispid) && r.U16(q.flags) && r.U16(count);
      // Checked before the loop, so an excessive count reads no arguments.
      if (ok && count > kMaxArguments) ok = r.Fail("too many arguments");
      for (uint16_t i = 0; ok && i < count; ++i) {
        Variant v;
        ok = r.Value(v);
        q.args.push_back(std::move(v));
      }
      break;
    }
    case Op::TypeInfo:
    case Op::Release:
      ok = r.U32(q.object);
      break;
    default:
      ok = r.Fail("unknown operation " + std::to_string(op));
  }
  return Finish(r, ok, error);
}

// The operation is not written into the reply, so the receiver must pass DecodeReply the one it
// asked for.
Bytes EncodeReply(Op op, const Reply& a) {
  Writer w;
  w.I32(a.status);
  switch (op) {
    case Op::Hello:
    case Op::Create:
    case Op::Release:
      w.U32(a.value);
      break;
    case Op::GetIds:
      // A dispatch id is signed but kept in an unsigned field: -1 is held as 0xFFFFFFFF and comes
      // back unchanged.
      w.I32(static_cast<int32_t>(a.value));
      break;
    case Op::QueryInterface:
      break;
    case Op::Invoke:
      // The exception fields are written even when the call raised none, so the layout does not
      // depend on the status.
      w.Value(a.result);
      w.U16(a.exception.code);
      w.Text(a.exception.source);
      w.Text(a.exception.description);
      w.I32(a.exception.scode);
      break;
    case Op::TypeInfo:
      w.Text(a.type.className);
      w.U16(static_cast<uint16_t>(a.type.properties.size()));
      for (const PropertyInfo& p : a.type.properties) {
        w.Text(p.name);
        w.U16(p.vt);
      }
      break;
  }
  return w.Take();
}

Bytes EncodeRefusal(const std::string& error) {
  Writer w;
  w.I32(RPC_E_INVALID_DATAPACKET);
  w.Text(error);
  return w.Take();
}

bool DecodeReply(Op op, std::span<const uint8_t> body, Reply& a, std::string& error) {
  a = Reply{};
  Reader r(body);
  if (!r.I32(a.status)) return Finish(r, false, error);
  // A refusal has the same layout for every operation, so it is recognised before the switch.
  if (a.status == RPC_E_INVALID_DATAPACKET) return Finish(r, r.Text(a.error), error);
  bool ok = true;
  switch (op) {
    case Op::Hello:
    case Op::Create:
    case Op::Release:
      ok = r.U32(a.value);
      break;
    case Op::GetIds: {
      int32_t dispid = 0;
      ok = r.I32(dispid);
      a.value = static_cast<uint32_t>(dispid);
      break;
    }
    case Op::QueryInterface:
      break;
    case Op::Invoke:
      ok = r.Value(a.result) && r.U16(a.exception.code) && r.Text(a.exception.source) &&
           r.Text(a.exception.description) && r.I32(a.exception.scode);
      break;
    case Op::TypeInfo: {
      uint16_t count = 0;
      ok = r.Text(a.type.className) && r.U16(count);
      // The count has no limit of its own, but each property takes at least six bytes, so the end
      // of the body stops the loop.
      for (uint16_t i = 0; ok && i < count; ++i) {
        PropertyInfo p;
        ok = r.Text(p.name) && r.U16(p.vt);
        a.type.properties.push_back(std::move(p));
      }
      break;
    }
    default:
      ok = r.Fail("reply to an unknown operation");
  }
  return Finish(r, ok, error);
}

Bytes Frame(const Bytes& body) {
  Bytes out;
  out.reserve(body.size() + 4);
  const uint32_t size = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// One Feed may bring several frames or part of one, so call this until it stops returning kFrame.
FrameReader::Result FrameReader::Next(Bytes& body) {
  body.clear();
  if (buffer_.size() < 4) return kIncomplete;
  const uint32_t size = static_cast<uint32_t>(buffer_[0]) | static_cast<uint32_t>(buffer_[1]) << 8 |
                        static_cast<uint32_t>(buffer_[2]) << 16 |
                        static_cast<uint32_t>(buffer_[3]) << 24;
  // Nothing is removed from the buffer here, so later calls give kTooLarge again.
  if (size > kMaxFrame) return kTooLarge;
  // Leaves a partial frame buffered; a length of 0 passes and gives an empty body.
  if (buffer_.size() - 4 < size) return kIncomplete;
  body.assign(buffer_.begin() + 4, buffer_.begin() + 4 + size);
  buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + size);
  return kFrame;
}

}  // namespace platform::objects
