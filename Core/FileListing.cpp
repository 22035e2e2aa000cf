/*
 * Turns the raw entries of one folder into a list ready for display. Reading enumerates the folder
 * and passes the entries on to be filtered and given full paths, and the result then goes through
 * the sort. The sort computes one collation key per name up front, so that comparing two entries
 * is a plain string comparison and does not run the collator again.
 */
#include "Core/FileListing.h"

#include "Platform/Try.h"
#include "Platform/UTF8Path.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>

namespace vantle {

namespace {

// The user's locale for ordering names. The C and POSIX locales order upper case before all lower
// case, which no file browser does: they get the root locale's order.
icu::Locale collationLocale() {
    // ICU's default locale stands for the user's; a default without a language also falls back to
    // the root order.
    const icu::Locale& user = icu::Locale::getDefault();
    const std::string_view name = user.getName();
    const std::string_view language = user.getLanguage();
    if (name == "en_US_POSIX" || language.empty() || language == "c" || language == "posix")
        return icu::Locale::getRoot();
    return user;
}

std::unique_ptr<icu::Collator> nameCollator() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(), status));
    if (U_FAILURE(status))
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    // Digits compare by value; case and width count only where everything else is equal.
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    collator->setStrength(icu::Collator::TERTIARY);
    return collator;
}

// The first call, without a buffer, returns the length needed, and the second fills the string.
// Sort keys are made to be compared byte by byte, and std::string compares its characters as
// unsigned bytes, so `<` on two keys gives the collator's order. Keys are comparable only when
// they come from collators with the same settings.
std::string sortKey(const icu::Collator& collator, std::string_view name) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), name.size()));
    std::string key(static_cast<std::size_t>(collator.getSortKey(text, nullptr, 0)), '\0');
    collator.getSortKey(text, reinterpret_cast<std::uint8_t*>(key.data()),
                        static_cast<std::int32_t>(key.size()));
    return key;
}

} // namespace

const std::set<std::string, std::less<>>& FileListing::hiddenNames() {
    static const std::set<std::string, std::less<>> names{".git", ".svn",      ".hg",
                                                          "CVS",  ".DS_Store", "Thumbs.db"};
    return names;
}

std::expected<std::vector<FileEntry>, SystemError> FileListing::read(const std::string& directory) {
    // A folder that cannot be enumerated ends the call here with its error, so an empty result
    // means that nothing was left to list.
    const auto entries = VANTLE_TRY(Folder::entries(pathFromUTF8(directory)));
    return listed(directory, entries);
}

std::vector<FileEntry> FileListing::listed(const std::string& directory,
                                           const std::vector<Folder::Entry>& entries) {
    const std::filesystem::path folder = pathFromUTF8(directory);
    std::vector<FileEntry> listing;
    for (const Folder::Entry& entry : entries) {
        if (entry.hidden || hiddenNames().contains(entry.name))
            continue;
        listing.push_back(
            {utf8GenericText(folder / pathFromUTF8(entry.name)), entry.kind == FileStatus::Kind::folder});
    }
    return sorted(std::move(listing));
}

std::vector<FileEntry> FileListing::sorted(std::vector<FileEntry> entries) {
    const auto collator = nameCollator();
    struct Keyed {
        std::string key;
        FileEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (FileEntry& entry : entries) {
        // The key must be taken before the entry is moved, because name() is a view into the
        // entry's path.
        std::string key = sortKey(*collator, entry.name());
        keyed.push_back({std::move(key), std::move(entry)});
    }
    // Files "img10" and "img2" with a folder "z" come out as "z", "img2", "img10". Entries with
    // equal keys keep the order they came in.
    std::ranges::stable_sort(keyed, [](const Keyed& left, const Keyed& right) {
        if (left.entry.isDirectory != right.entry.isDirectory)
            return left.entry.isDirectory;
        return left.key < right.key;
    });
    std::vector<FileEntry> result;
    result.reserve(keyed.size());
    for (Keyed& item : keyed)
        result.push_back(std::move(item.entry));
    return result;
}

} // namespace vantle
