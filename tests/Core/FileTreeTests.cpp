/*
 * Checks FileTree, a value that holds folder listings and the set of open folders and derives the
 * visible rows from them. The cycle is: unloaded names the open folders that still lack a listing,
 * the caller reads them and passes each to loading, and rows then shows the result. toggling opens
 * or closes a path. Each step returns a new tree, so older ones stay usable for comparison.
 */
#include "Core/FileTree.h"

#include <gtest/gtest.h>

namespace vantle::FileTreeTests {

namespace {

using Row = FileTree::Row;
using Paths = std::vector<std::string>;
using PathSet = std::set<std::string, std::less<>>;

FileEntry folder(std::string path) {
    return {std::move(path), true};
}
FileEntry file(std::string path) {
    return {std::move(path), false};
}

} // namespace

TEST(FileTree, OpensFoldersAsTheirListingsArrive) {
    const FileTree empty("/r");
    EXPECT_EQ(empty.rows(), std::vector<Row>());
    // The root counts as open from the start, so it is the first folder to ask for.
    EXPECT_EQ(empty.unloaded(), Paths({"/r"}));

    const auto loaded = empty.loading({folder("/r/a"), file("/r/f")}, "/r");
    // A row is the entry, its depth below the root's children, and whether it is open.
    EXPECT_EQ(loaded.rows(), std::vector<Row>({{folder("/r/a"), 0, false}, {file("/r/f"), 0, false}}));
    EXPECT_EQ(loaded.unloaded(), Paths());

    const auto opened = loaded.toggling("/r/a");
    EXPECT_EQ(opened.unloaded(), Paths({"/r/a"}));
    const auto shown = opened.loading({file("/r/a/g")}, "/r/a");
    EXPECT_EQ(
        shown.rows(),
        std::vector<Row>({{folder("/r/a"), 0, true}, {file("/r/a/g"), 1, false}, {file("/r/f"), 0, false}}));
    // Closing keeps the listing, so opening again needs no new read and gives an equal tree.
    EXPECT_EQ(shown.toggling("/r/a").toggling("/r/a"), shown);
    EXPECT_EQ(shown.toggling("/r/a").rows(), loaded.rows());
}

TEST(FileTree, ClosedAncestorsKeepTheirDescendantsOpen) {
    const auto tree = FileTree("/r")
                          .loading({folder("/r/a")}, "/r")
                          .toggling("/r/a")
                          .loading({folder("/r/a/b")}, "/r/a")
                          .toggling("/r/a/b")
                          .loading({file("/r/a/b/c")}, "/r/a/b");
    EXPECT_EQ(tree.rows().size(), 3u);
    // Only /r/a stays visible; /r/a/b remains open out of sight and returns with its parent.
    EXPECT_EQ(tree.toggling("/r/a").rows().size(), 1u);
    EXPECT_EQ(tree.toggling("/r/a").toggling("/r/a").rows(), tree.rows());
    EXPECT_EQ(tree.unloaded(), Paths());
    // Files are never open, whatever the set says.
    EXPECT_FALSE(FileTree("/r").loading({file("/r/x")}, "/r").toggling("/r/x").rows()[0].isExpanded);
}

TEST(FileTree, ReloadingDropsWhatIsGoneBelow) {
    // /r/ab shares a text prefix with /r/a but lies outside it, and /elsewhere was opened without
    // being in any listing. Both must survive when /r/a goes.
    const auto tree = FileTree("/r")
                          .loading({folder("/r/a"), folder("/r/ab"), file("/r/f")}, "/r")
                          .toggling("/r/a")
                          .toggling("/r/ab")
                          .loading({folder("/r/a/deep")}, "/r/a")
                          .toggling("/r/a/deep")
                          .loading({}, "/r/a/deep")
                          .loading({}, "/r/ab")
                          .toggling("/elsewhere");

    const auto withoutA = tree.loading({folder("/r/ab"), file("/r/f")}, "/r");
    // Losing /r/a also drops /r/a/deep, from the open set here and from the listings below.
    EXPECT_EQ(withoutA.expanded(), PathSet({"/elsewhere", "/r/ab"}));
    EXPECT_EQ(withoutA.loadedDirectories(Paths({"/r", "/r/a", "/r/a/deep", "/r/ab"})),
              Paths({"/r", "/r/ab"}));

    // A folder turned into a file goes like a deleted one.
    const auto aIsAFile = tree.loading({file("/r/a"), folder("/r/ab")}, "/r");
    EXPECT_EQ(aIsAFile.expanded(), withoutA.expanded());

    // Loading the same listing again must not disturb the open folders or the listings beneath it.
    EXPECT_EQ(tree.loading({folder("/r/a"), folder("/r/ab"), file("/r/f")}, "/r"), tree);

    // A folder named with a final "/" keeps its own listing, and the tree reads it.
    const auto root = FileTree("/").loading({folder("/x")}, "/").toggling("/x").loading({file("/x/y")}, "/x");
    // Two rows, /x and /x/y: reloading "/" must recognise /x as its child, though the root already
    // ends in "/".
    EXPECT_EQ(root.loading({folder("/x")}, "/").rows().size(), 2u);
    EXPECT_EQ(root.loading({}, "/").loadedDirectories(Paths({"/", "/x"})), Paths({"/"}));
}

TEST(FileTree, LoadedDirectoriesAmongChangedPaths) {
    const auto tree = FileTree("/r")
                          .loading({folder("/r/b"), folder("/r/a")}, "/r")
                          .loading({}, "/r/b")
                          .loading({}, "/r/a");
    // Final slashes are ignored, so /r/a and /r/a// are one folder. The answer is sorted rather
    // than in input order, and /r/c was never loaded.
    EXPECT_EQ(tree.loadedDirectories(Paths({"/r/b/", "/r/a", "/r/c", "/r/a//"})), Paths({"/r/a", "/r/b"}));
    EXPECT_EQ(tree.loadedDirectories(Paths({"/r/c/", "/", ""})), Paths());
}

// A listing that claims a folder holds itself shows it once instead of without end.
TEST(FileTree, AFolderListedInsideItselfIsNotOpenedAgain) {
    const auto tree = FileTree("/r").loading({folder("/r")}, "/r").toggling("/r");
    // The inner /r is marked open, yet its children are not listed again, which would recurse
    // forever.
    EXPECT_EQ(tree.rows(), std::vector<Row>({{folder("/r"), 0, true}}));
    // Being both the root and in the open set must not name the folder twice.
    EXPECT_EQ(FileTree("/r").toggling("/r").unloaded(), Paths({"/r"}));
}

} // namespace vantle::FileTreeTests
