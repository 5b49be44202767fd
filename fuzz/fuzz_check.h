#pragma once
// Shared pieces of the fuzz targets: a check that stops the run with a
// message (libFuzzer then keeps the input), and a reader that takes typed
// values off the front of the input.

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond, ...)                                                      \
    do {                                                                           \
        if (!(cond))                                                               \
            ::twl::fuzz::Fail(__FILE__, __LINE__, #cond __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

namespace twl::fuzz {

// Prints the failed check and, when given, what the values were; aborts.
[[noreturn]] [[gnu::format(printf, 4, 5)]] inline void Fail(const char* file, int line, const char* cond,
                                                            const char* fmt = nullptr, ...) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, cond);
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        std::vfprintf(stderr, fmt, ap);
        va_end(ap);
        std::fputc('\n', stderr);
    }
    std::abort();
}

// Values come off the front; once the input is used up every value is 0 and
// every string empty, so a target never runs past its input. Take each value
// in a statement of its own: the order in which a call's arguments are
// evaluated differs between compilers.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return pos_ >= size_; }
    size_t Remaining() const { return size_ - pos_; }

    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() {
        const uint8_t high = Byte();
        return uint16_t(high << 8 | Byte());
    }
    bool Bool() { return Byte() & 1; }
    // A value in [0, n), n > 0.
    unsigned Below(unsigned n) { return n ? unsigned(U16()) % n : 0; }

    // n bytes (fewer when the input ends).
    std::string Bytes(size_t n) {
        n = std::min(n, Remaining());
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    // A string whose length is the next byte.
    std::string ShortString() { return Bytes(Byte()); }
    // Everything that is left.
    std::string Rest() { return Bytes(Remaining()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Bytes as upper-case hexadecimal text, as the modem sends PDUs.
inline std::string Hex(std::string_view bytes) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[uint8_t(c) >> 4];
        out += kDigits[uint8_t(c) & 15];
    }
    return out;
}

}  // namespace twl::fuzz
