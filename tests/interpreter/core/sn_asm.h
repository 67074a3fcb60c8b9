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
    void string(int reg, const std::string& s) { text(SN_OP_STRING, reg, s); }
    // An instruction with inline text (STRING, GGETS).
    void text(int code, int reg, const std::string& s) {
        op16(code, reg, (int)s.size());
        bytes_ += s;
        bytes_.append(4 - s.size() % 4, '\0');
    }
    // A line record: the code from here on is at that line.
    void pos(int line, const std::string& text) { lines_.push_back({words(), line, text}); }
    // The file and function name of the unit's line table.
    void where(const std::string& file, const std::string& name) {
        file_ = file;
        name_ = name;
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
    // Resolves the branches and appends the line table (once); the unit is
    // complete after an EOF.
    std::string finish() {
        for (auto& f : fixups_) {
            int v = labels_[f.label] - f.at;
            bytes_[f.at * 4 + 2] = (char)((v >> 8) & 0xff);
            bytes_[f.at * 4 + 3] = (char)(v & 0xff);
        }
        fixups_.clear();
        if (!finished_) {
            finished_ = true;
            std::string t = text_record(0, file_) + text_record(0, name_);
            for (auto& l : lines_) {
                for (int k = 3; k >= 0; k--) t += (char)((l.word >> (8 * k)) & 0xff);
                t += text_record(l.line, l.text);
            }
            size_t n = t.size() / 4;
            bytes_ += t;
            bytes_ += (char)SN_LINES_MARK;
            for (int k = 2; k >= 0; k--) bytes_ += (char)((n >> (8 * k)) & 0xff);
        }
        return bytes_;
    }
    // A header word (two leading bytes, the length), the text, 1 to 4 zeros.
    static std::string text_record(int lead, const std::string& s) {
        std::string r;
        r += (char)((lead >> 8) & 0xff);
        r += (char)(lead & 0xff);
        r += (char)((s.size() >> 8) & 0xff);
        r += (char)(s.size() & 0xff);
        r += s;
        r.append(4 - s.size() % 4, '\0');
        return r;
    }

  private:
    struct Fixup {
        int at, label;
    };
    struct Line {
        int word, line;
        std::string text;
    };
    void branch(int code, int l) {
        fixups_.push_back({words(), l});
        op16(code, 0, 0);
    }
    std::string bytes_;
    std::vector<int> labels_;
    std::vector<Fixup> fixups_;
    std::vector<Line> lines_;
    std::string file_ = "?", name_ = "?";
    bool finished_ = false;
};

}  // namespace snasm
