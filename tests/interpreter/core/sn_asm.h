// A small bytecode assembler for hand-written code units (tests and benchmarks).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interpreter/core/snakelet.h"

namespace snasm {

class Asm {
  public:
    // REGS must come first in a unit; most tests start with it.
    explicit Asm(int regs = -1) {
        if (regs >= 0) op(SN_OP_REGS, regs);
    }

    void op(int code, int a = 0, int b = 0, int c = 0) {
        bytes_ += (char)code;
        bytes_ += (char)a;
        bytes_ += (char)b;
        bytes_ += (char)c;
    }
    void op16(int code, int a, int v) { op(code, a, (v >> 8) & 0xff, v & 0xff); }

    void number(int reg, double d) {
        op(SN_OP_NUMBER, reg);
        uint64_t u;
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; i++) bytes_ += (char)((u >> (8 * i)) & 0xff);
    }
    void string(int reg, const std::string& s) {
        op16(SN_OP_STRING, reg, (int)s.size());
        bytes_ += s;
        bytes_.append(4 - s.size() % 4, '\0');
    }
    void pos(int line, const std::string& text) {
        size_t words = text.size() / 4 + 1;
        op16(SN_OP_POS, (int)words, line & 0xffff);
        bytes_ += text;
        bytes_.append(4 - text.size() % 4, '\0');
    }
    // FILE, NAME and POS in the order a compiled unit has them.
    void where(const std::string& file, const std::string& name, int reg) {
        string(reg, file);
        op(SN_OP_FILE, reg);
        string(reg, name);
        op(SN_OP_NAME, reg);
    }
    // DEF reg with the body unit that follows.
    void def(int reg, Asm body) {
        std::string b = body.finish();
        op16(SN_OP_DEF, reg, (int)(b.size() / 4) + 1);
        bytes_ += b;
    }

    // Labels for JUMP and SETJMP targets, resolved by finish().
    int label() {
        labels_.push_back(-1);
        return (int)labels_.size() - 1;
    }
    void bind(int l) { labels_[l] = words(); }
    void jump(int l) { branch(SN_OP_JUMP, l); }
    void setjmp(int l) { branch(SN_OP_SETJMP, l); }
    void setjmp_clear() { op16(SN_OP_SETJMP, 0, 0); }

    int words() const { return (int)(bytes_.size() / 4); }
    const std::string& bytes() const { return bytes_; }
    // Resolves the branches; the unit is complete after an EOF.
    std::string finish() {
        for (auto& f : fixups_) {
            int v = labels_[f.label] - f.at;
            bytes_[f.at * 4 + 2] = (char)((v >> 8) & 0xff);
            bytes_[f.at * 4 + 3] = (char)(v & 0xff);
        }
        fixups_.clear();
        return bytes_;
    }

  private:
    struct Fixup {
        int at, label;
    };
    void branch(int code, int l) {
        fixups_.push_back({words(), l});
        op16(code, 0, 0);
    }
    std::string bytes_;
    std::vector<int> labels_;
    std::vector<Fixup> fixups_;
};

}  // namespace snasm
