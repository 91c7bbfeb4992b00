// tool_fixture.cpp: the example copied with std::filesystem, the catalog changed through the
// same profile functions the library uses.
#include "tests/tool/tool_fixture.h"

#include <filesystem>

#include "platform/profile.h"
#include "tests/support/child/child_program.h"

namespace fs = std::filesystem;

namespace velmor::test {

// Gives each test its own working folder with the example catalog and runs the tool on it. SetUp
// fills dir_, Velmor points the tool there with -C, and the ini helpers work on the same
// Emulator.ini. Two pictures of a folder, compared as maps, show what a command added, removed or
// changed. InstallRefreshTool has to run before InstallToolThatLists, which builds the path of the
// script it replaces from refresh_.
FolderPicture PictureOf(const std::string& folder) {
  FolderPicture picture;
  std::error_code ec;
  fs::path root = fs::u8path(folder);
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string relative = fs::relative(it->path(), root, ec).generic_string();
    // A folder has no bytes, so a fixed mark stands for it, and even a new empty folder changes
    // the picture.
    picture[relative] = it->is_regular_file(ec) ? ReadFileBytes(it->path().string()) : "<folder>";
  }
  return picture;
}

void ToolTest::SetUp() {
  std::error_code ec;
  fs::path example = fs::u8path(VELMOR_EXAMPLE_DIR);
  fs::copy_file(example / "Emulator.ini", fs::u8path(IniPath()), ec);
  ASSERT_FALSE(ec) << "cannot copy the example catalog: " << ec.message();
  fs::copy_file(example / "qemu_img_tool", fs::u8path(dir_.File("qemu_img_tool")), ec);
  fs::create_directories(fs::u8path(dir_.File("drv")), ec);
  fs::copy_file(example / "drv" / "tap-install.sh", fs::u8path(dir_.File("drv/tap-install.sh")),
                ec);
#ifdef _WIN32
  // The serial line of the example's Windows form: the Windows console reaches TCP sockets only.
  SetIni("demo", "peri_param0", "host=127.0.0.1,port=7730,logfile=demo-serial.log");
#endif
}

ToolRun ToolTest::Velmor(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"-C", dir_.path()});
  return RunTool(arguments);
}

Json ToolTest::VelmorJson(std::vector<std::string> arguments, int exit_code) {
  ToolRun run = Velmor(arguments);
  EXPECT_EQ(run.exit_code, exit_code) << run.err;
  // With exceptions off, text that does not parse gives a discarded value, so the test fails with
  // the output shown instead of throwing.
  Json document = Json::parse(run.out, nullptr, false);
  EXPECT_FALSE(document.is_discarded()) << "not JSON: " << run.out;
  return document;
}

void ToolTest::SetIni(const std::string& section, const std::string& key, const char* value) {
  ASSERT_TRUE(platform::ProfileWriteString(section.c_str(), key.c_str(), value, IniPath().c_str()));
}

std::string ToolTest::IniValue(const std::string& section, const std::string& key) const {
  char buffer[2048] = {};
  // The default tells an absent key from one set to an empty value.
  platform::ProfileGetString(section.c_str(), key.c_str(), "<missing>", buffer, sizeof buffer,
                             IniPath().c_str());
  return buffer;
}

void ToolTest::InstallRefreshTool(const std::string& names) {
  refresh_ = InstallChild(dir_.File("drv"), "refresh", {"--write", "taplist.dat", names});
  ASSERT_FALSE(refresh_.empty());
  SetIni("tap_refresh", "exec", ("refresh" + ExecutableSuffix()).c_str());
}

void ToolTest::InstallToolThatLists(const std::string& tool, const std::string& names,
                                    const std::string& says) {
  // The child unescapes its TEXT once, and the refresh tool unescapes its own script again.
  std::string script = "--write\\ntaplist.dat\\n";
  // Doubling each backslash saves it from the first unescaping: tap0\n is stored as tap0\\n, the
  // child writes tap0\n into the script, and the refresh tool turns that into a line end.
  for (char c : names) script += c == '\\' ? std::string("\\\\") : std::string(1, c);
  std::vector<std::string> actions = {"--record", "runs.txt", "--write", refresh_ + ".script",
                                      script};
  // Goes in front, so the text is written before the run is recorded.
  if (!says.empty()) actions.insert(actions.begin(), {"--out", says});
  ASSERT_FALSE(InstallChild(dir_.File("drv"), tool, actions).empty());
}

}  // namespace velmor::test
