// Pseudonyms for data that leaves the school: every name in the four record tables (a child's
// nickname, the school, the free remarks) is replaced by a stable pseudonym,
// "P" and 16 hex digits of HMAC-SHA256(key, column name, text); so is a class letter that is
// more than one letter (anything may be typed there). The same text gives the same
// pseudonym in every export made with the same key, so tables still join; without the key a
// pseudonym cannot be turned back or checked against a guessed name. The key is never built in:
// it comes from a file that only the people who export may read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Storage.h"

namespace research {

// Environment variable naming the key file when --pseudonym-key is not given.
inline constexpr const char* kPseudonymKeyEnvironment = "ZORVIK_PSEUDONYM_KEY_FILE";
inline constexpr std::size_t kMinPseudonymKeyBytes = 16;

std::vector<uint8_t> Sha256(std::string_view data);
std::vector<uint8_t> HmacSha256(std::string_view key, std::string_view message);

// Reads the key from a file (a trailing line end is not part of it). Throws std::runtime_error
// when it cannot be read or holds fewer than kMinPseudonymKeyBytes bytes.
std::string ReadPseudonymKey(const std::filesystem::path& file);

// The columns that hold names, per table.
bool IsNameColumn(std::string_view table, std::string_view column);
std::string Pseudonym(std::string_view key, std::string_view column, std::string_view text);

// usuario.ClaseLetra, as the game sends it: the letter typed, "_" and the stage letter (I, P,
// or -). A single letter A-Z (or a-z), "NA" and nothing stay; anything else typed in place of
// the letter becomes its pseudonym, the stage kept ("Delfines_I" gives "P…_I"), so the children
// of one class still share one value.
inline constexpr std::string_view kClassLetterColumn = "ClaseLetra";
std::string PseudonymisedClassLetter(std::string_view key, std::string_view text);

// The same storage, read only, its name columns given as pseudonyms and its class letters
// as PseudonymisedClassLetter gives them. "NA" (not given) and the empty text stay as they are.
std::unique_ptr<Storage> PseudonymisedView(Storage& storage, std::string key);

}  // namespace research
