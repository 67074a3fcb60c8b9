// gdb's remote serial protocol on the wire: "$payload#cc" packets with a
// two-digit checksum, the one-byte acknowledgements '+' and '-', and the
// interrupt byte 0x03 that a debugger sends while the target runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::gdb {

// Longest payload accepted, and the size the server offers (qSupported's
// PacketSize): a debugger sends no packet longer, so a longer one is garbage.
constexpr size_t kMaxPacket = 0x4000;

// Bytes in, events out; nothing is lost when a packet arrives in pieces.
class PacketReader {
public:
    enum class Event {
        None,       // the byte is part of something unfinished (or noise between packets)
        Packet,     // packet() holds a complete payload with a good checksum
        BadPacket,  // a bad checksum or a payload over kMaxPacket: answer '-'
        Interrupt,  // 0x03 outside a packet
        Ack,        // '+'
        Nak,        // '-': send the last packet again
    };
    Event feed(uint8_t c);
    const std::string& packet() const { return payload_; }

private:
    enum class State { Idle, Payload, Check1, Check2 };
    State state_ = State::Idle;
    std::string payload_;
    uint8_t sum_ = 0, want_ = 0;
    bool overflow_ = false;
};

// "$payload#cc"; '$', '#', '}' and '*' in the payload are escaped ('}' then the
// byte xor 0x20), so any bytes can be sent.
std::string frame(std::string_view payload);

// Binary data of an X packet with its escapes undone; false on a dangling escape.
bool unescape(std::string_view in, std::string* out);

// Hex text: two lower-case digits a byte.
std::string to_hex(const uint8_t* data, size_t n);
std::string to_hex(std::string_view text);
// Whole hex text to bytes; false on an odd length or a non-hex digit.
bool from_hex(std::string_view hex, std::string* out);
// A hexadecimal number (no sign, at most 16 digits); false if s is not one.
bool parse_number(std::string_view s, uint64_t* out);
// A 32-bit word as gdb sends registers: little-endian bytes in hex.
std::string word_hex(uint32_t v);
bool parse_word_hex(std::string_view s, uint32_t* out);

}  // namespace kx::gdb
