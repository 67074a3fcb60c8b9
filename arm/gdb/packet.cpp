/*
 * Translates between raw bytes and gdb packets, and between values and their hex text.
 * PacketReader::feed() takes one byte at a time and keeps its position between calls, while
 * frame() builds the outgoing form in one go. The checksum is the sum of the payload bytes modulo
 * 256, taken over the escaped form in both directions. The reader leaves escapes in place;
 * unescape() is a separate step for binary data.
 */
#include "arm/gdb/packet.h"

namespace kx::gdb {
namespace {

int digit(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char kDigits[] = "0123456789abcdef";

}  // namespace

// packet() stays valid after a Packet event only until the next '$' clears it, so use or copy it
// before feeding further bytes. Inside a payload 0x03, '+' and '-' are ordinary data.
PacketReader::Event PacketReader::feed(uint8_t c) {
    switch (state_) {
    case State::Idle:
        if (c == '$') {
            state_ = State::Payload;
            payload_.clear();
            sum_ = 0;
            overflow_ = false;
            return Event::None;
        }
        if (c == 0x03)
            return Event::Interrupt;
        if (c == '+')
            return Event::Ack;
        if (c == '-')
            return Event::Nak;
        return Event::None;
    case State::Payload:
        if (c == '#') {
            state_ = State::Check1;
            return Event::None;
        }
        if (c == '$') {  // a packet started over: the broken one is dropped
            payload_.clear();
            sum_ = 0;
            overflow_ = false;
            return Event::None;
        }
        // Summing goes on past the size limit while storing stops, so an oversized packet is still
        // followed to its '#' and rejected there, and its tail is not read as noise or
        // acknowledgements.
        sum_ = uint8_t(sum_ + c);
        if (payload_.size() < kMaxPacket)
            payload_ += char(c);
        else
            overflow_ = true;
        return Event::None;
    case State::Check1:
        if (digit(c) < 0) {
            state_ = State::Idle;
            return Event::BadPacket;
        }
        want_ = uint8_t(digit(c) << 4);
        state_ = State::Check2;
        return Event::None;
    case State::Check2:
        state_ = State::Idle;
        // For "$OK#9a" the sum is 0x4F + 0x4B = 0x9A, and want_ is 0x90 | 0x0A. A good checksum
        // does not rescue a payload that was cut.
        if (digit(c) < 0 || uint8_t(want_ | digit(c)) != sum_ || overflow_) {
            payload_.clear();
            return Event::BadPacket;
        }
        return Event::Packet;
    }
    return Event::None;
}

std::string frame(std::string_view payload) {
    std::string out = "$";
    uint8_t sum = 0;
    for (char ch : payload) {
        uint8_t c = uint8_t(ch);
        // '*' marks run-length encoding in replies, so it is escaped along with the framing
        // characters. '#' (0x23) goes out as '}' and 0x03, and both count in the sum: 0x7D + 0x03
        // = 0x80.
        if (c == '$' || c == '#' || c == '}' || c == '*') {
            out += '}';
            sum = uint8_t(sum + '}');
            c ^= 0x20;
        }
        out += char(c);
        sum = uint8_t(sum + c);
    }
    out += '#';
    out += kDigits[sum >> 4];
    out += kDigits[sum & 15];
    return out;
}

bool unescape(std::string_view in, std::string* out) {
    out->clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '}') {
            out->push_back(in[i]);
            continue;
        }
        // Steps onto the escaped byte; a '}' at the very end has none. On false, out holds what
        // was decoded so far.
        if (++i == in.size())
            return false;
        out->push_back(char(uint8_t(in[i]) ^ 0x20));
    }
    return true;
}

std::string to_hex(const uint8_t* data, size_t n) {
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; i++) {
        s += kDigits[data[i] >> 4];
        s += kDigits[data[i] & 15];
    }
    return s;
}

std::string to_hex(std::string_view text) { return to_hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

bool from_hex(std::string_view hex, std::string* out) {
    out->clear();
    if (hex.size() % 2)
        return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = digit(uint8_t(hex[i])), lo = digit(uint8_t(hex[i + 1]));
        // On a bad digit out keeps the bytes before it, so its contents count only when the result
        // is true.
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(char(hi << 4 | lo));
    }
    return true;
}

bool parse_number(std::string_view s, uint64_t* out) {
    // Sixteen digits fill 64 bits exactly, so the shift below cannot lose any. Leading zeros count
    // towards the limit.
    if (s.empty() || s.size() > 16)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        int d = digit(uint8_t(c));
        if (d < 0)
            return false;
        v = v << 4 | uint64_t(d);
    }
    *out = v;
    return true;
}

std::string word_hex(uint32_t v) {
    // Lowest byte first whatever the host's byte order: 0x12345678 becomes "78563412".
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return to_hex(b, 4);
}

bool parse_word_hex(std::string_view s, uint32_t* out) {
    std::string b;
    // Exactly eight digits, so b has four bytes below. There the casts through uint8_t keep a byte
    // of 0x80 or more from being sign-extended over the others.
    if (s.size() != 8 || !from_hex(s, &b))
        return false;
    *out = uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 |
           uint32_t(uint8_t(b[3])) << 24;
    return true;
}

}  // namespace kx::gdb
