#pragma once
// A message's segment list: the user data of each PDU it is sent or stored
// as, "[header length][header][data]" or the data alone, each a run of bytes.
//
// The list keeps all its segments in one block of its own: a count, where
// each segment ends, then the bytes one after another. A loaded data file
// holds one such list per message, so a list costs one allocation (none
// when empty) instead of one per segment and one for the list. The block is
// sized exactly: push_back makes a new one, which suits the few segments a
// message has (it is not meant for building long lists one at a time).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <span>
#include <string_view>

class SmsSegments {
public:
    SmsSegments() = default;
    SmsSegments(std::initializer_list<std::string_view> segments);
    // The segments cut from bytes at the given ends (each no less than the
    // one before, the last at most bytes.size()).
    SmsSegments(std::span<const uint32_t> ends, std::string_view bytes);
    SmsSegments(const SmsSegments& other);
    SmsSegments(SmsSegments&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    SmsSegments& operator=(const SmsSegments& other);
    SmsSegments& operator=(SmsSegments&& other) noexcept;
    ~SmsSegments();

    size_t size() const;
    bool empty() const { return block_ == nullptr; }
    // The segment's bytes: valid until the list changes.
    std::string_view operator[](size_t i) const;
    std::string_view front() const { return (*this)[0]; }
    // Every segment's bytes together.
    size_t TotalBytes() const;

    void clear();
    void push_back(std::string_view segment);
    // count copies of the segment.
    void assign(size_t count, std::string_view segment);
    // Replaces segment i (less than size()).
    void Set(size_t i, std::string_view segment);

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++index_;
            return was;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        friend class SmsSegments;
        const_iterator(const SmsSegments* list, size_t index) : list_(list), index_(index) {}
        const SmsSegments* list_ = nullptr;
        size_t index_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const SmsSegments& a, const SmsSegments& b);

private:
    // The block: u32 count, count u32 ends, then the bytes. Null when empty.
    char* block_ = nullptr;
};

// The segments as text, for test failure messages.
std::ostream& operator<<(std::ostream& out, const SmsSegments& segments);
