// The host's file chooser for the page: which names and types its "Supported files" filter admits, where the
// save dialog opens, and which page backgrounds ask GTK for its dark variant.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "gobject_ptr.h"
#include "services/dialog.h"
#include "shell/gtk_theme.h"
#include "shell/page_chooser.h"

namespace lumatrope {
namespace {

TEST(PageChooser, SplitsTheAcceptTextIntoTypesAndExtensions) {
  // Entries are trimmed and lower-cased, so " .WT" gives "wt" and "Image/PNG" gives "image/png".
  // The blank entry between the commas and "nonsense", which has neither a dot nor a slash, are
  // dropped, and the second ".wav" adds nothing.
  const AcceptList list = parseAccept(" .WT, audio/*,.wav ,, Image/PNG,.wav,nonsense");
  EXPECT_EQ(list.mimeTypes, (std::vector<std::string>{"audio/*", "image/png"}));
  EXPECT_EQ(list.extensions, (std::vector<std::string>{"wt", "wav"}));
  EXPECT_EQ(extensionGlob("wt"), "*.[wW][tT]");
  EXPECT_EQ(extensionGlob("mp3"), "*.[mM][pP]3");
  // A star in an extension is bracketed so that the glob matches a literal star instead of any run
  // of characters.
  EXPECT_EQ(extensionGlob("a*b"), "*.[aA][*][bB]");
}

TEST(PageChooser, TheSupportedFilterAdmitsEveryExtensionInAnyCaseAndEveryType) {
  // The accept text of the Open command, as the page writes it.
  const AcceptList list = parseAccept(
      ".wt,audio/*,.wav,.wave,.aif,.aiff,.mp3,.m4a,.aac,.flac,.ogg,.caf,image/*,.png,.jpg,.jpeg,.webp,.gif,.bmp");
  GtkFileFilter* filter = supportedFilesFilter(list);
  // A GtkFileFilter starts with a floating reference; sinking turns it into an ordinary one for
  // `owned` to hold.
  g_object_ref_sink(filter);
  GObjectPtr<GtkFileFilter> owned(filter);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Supported files");
  struct Case {
    const char* name;
    const char* mime;
    bool admitted;
  };
  for (const Case& c :
       {Case{"Basic Shapes.wt", "application/octet-stream", true}, Case{"PAD.WT", "application/octet-stream", true},
        Case{"Pad.Wav", "audio/x-wav", true}, Case{"take", "audio/flac", true}, Case{"photo", "image/jpeg", true},
        Case{"notes.txt", "text/plain", false}, Case{"table.wtx", "application/octet-stream", false}}) {
    GtkFileFilterInfo info{};
    // GTK skips a rule whose needed fields aren't flagged here, so both flags are required for the
    // globs and the types to be tried.
    info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_MIME_TYPE);
    info.display_name = c.name;
    info.mime_type = c.mime;
    EXPECT_EQ(gtk_file_filter_filter(filter, &info) == TRUE, c.admitted) << c.name << " " << c.mime;
  }
}

TEST(SaveDialog, OpensInTheFolderLastSavedToElseTheMusicFolderElseHome) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("lumatrope-save-folder-" + std::to_string(::getpid()));
  const std::string home = (root / "home").string(), music = (root / "Music").string(),
                    saved = (root / "Tables").string(), gone = (root / "gone").string();
  fs::create_directories(home);
  fs::create_directories(music);
  fs::create_directories(saved);
  // The temporary stream closes at the end of the statement, leaving a path that exists but is no
  // folder.
  std::ofstream(root / "file") << "";
  struct Case {
    const char* what;
    std::string lastSaved;
    // Null means no music folder is set up, unlike a path that leads nowhere; both fall back to
    // home.
    const char* music;
    std::string want;
  };
  // Named here because the table keeps only its `c_str()`, which must stay valid through the loop.
  const std::string file = (root / "file").string();
  for (const Case& c : {Case{"saved before in this run", saved, music.c_str(), saved},
                        Case{"nothing saved yet", "", music.c_str(), music},
                        Case{"the last folder since removed", gone, music.c_str(), music},
                        Case{"no music folder set up", "", nullptr, home},
                        Case{"a music folder that isn't there", "", gone.c_str(), home},
                        Case{"a music folder that is a file", "", file.c_str(), home}}) {
    EXPECT_EQ(saveDialogFolder(c.lastSaved, c.music, home), c.want) << c.what;
  }
  fs::remove_all(root);
}

TEST(GtkTheme, APageBackgroundBelowHalfLuminanceAsksForTheDarkVariant) {
  struct Case {
    Rgba background;
    bool dark;
  };
  // The themes' own backgrounds, and the two sides of the line.
  for (const Case& c : {Case{{0x0e, 0x10, 0x13, 255}, true}, Case{{0x0b, 0x09, 0x06, 255}, true},
                        Case{{0xf3, 0xf4, 0xf6, 255}, false}, Case{{0xf4, 0xef, 0xe6, 255}, false},
                        Case{{0xbb, 0xbb, 0xbb, 255}, true}, Case{{0xbc, 0xbc, 0xbc, 255}, false}}) {
    // Red differs in every row, so it alone identifies a failing case.
    EXPECT_EQ(prefersDarkTheme(c.background), c.dark) << int(c.background.r);
  }
}

}  // namespace
}  // namespace lumatrope
