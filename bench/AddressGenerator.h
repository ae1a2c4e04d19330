// A deterministic generator of German addresses and the book files the benchmark runs on.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qv::bench {

// One generated address: the 19 columns of Daten after IDNo, in their order (Geschlecht as
// text "0", "1" or "2").
using Address = std::array<std::string, 19>;

class AddressGenerator {
public:
    explicit AddressGenerator(std::uint64_t seed = 4711) : state_(seed) {}
    Address Next();

private:
    std::uint64_t Random();
    size_t Pick(size_t n) { return static_cast<size_t>(Random() % n); }
    bool Chance(int percent) { return Pick(100) < static_cast<size_t>(percent); }
    std::string Digits(int count);

    std::uint64_t state_;
    std::uint64_t serial_ = 0;
};

// Writes a new book file with N generated addresses and the admin user through the engine,
// in one transaction with one prepared INSERT.
void WriteBook(const std::string& path, const std::string& password, std::int64_t n);

}  // namespace qv::bench
