// Conversions between the code pages the databases use and UTF-16: 65001 (UTF-8), 28591
// (ISO 8859-1) and 20932 (the console's EUC-JP). Windows converts with its own tables; the
// portable build has an implementation with the same results for the tests.
#pragma once

#include <string>

constexpr unsigned kCodePageUtf8 = 65001;
constexpr unsigned kCodePageLatin1 = 28591;
constexpr unsigned kCodePageEucJp = 20932;

// strict: an invalid sequence fails the whole conversion (false). Otherwise invalid sequences
// become the platform's replacement character.
bool codepage_to_wide(unsigned codePage, const std::string& bytes, bool strict, std::u16string& wide);

// Characters the code page lacks become "?" and raise lost. No best-fit mapping.
std::string codepage_from_wide(unsigned codePage, const std::u16string& wide, bool& lost);
