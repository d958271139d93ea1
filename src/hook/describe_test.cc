/*
 * Checks describeTool end to end by parsing JSON text into members first, just as a hook event
 * would. One table drives the shell command summaries through the Bash row. A second table covers
 * every other row of the tool table: base names, plain members, URL hosts, cutting to twenty code
 * points, members of the wrong type, and unknown or differently cased tool names.
 */
#include "hook/describe.h"

#include <gtest/gtest.h>

namespace winhook {
namespace {

// The result of parseObject is ignored. Text that is not an object leaves the members empty, so
// every member reads as an empty detail.
Activity describe(const std::string& tool, const std::string& input) {
  json::Members members;
  json::parseObject(input, &members);
  return describeTool(tool, members);
}

TEST(Describe, ShellCommandSummary) {
  // Each pair is a raw command and the detail expected after summarizing and cutting. The long
  // name case shows the cut to twenty code points applied after summarizing.
  const std::pair<const char*, const char*> cases[] = {
      {"git status", "git status"},
      {"  git status  ", "git status"},
      {"cd repo && make test", "make test"},
      {"LANG=C ls -la", "ls"},
      {"/usr/bin/git push origin", "git push"},
      {"C:\\tools\\build.exe /q", "build.exe"},
      {"sudo apt-get install x", "apt-get install"},
      {"sudo cd /tmp", "cd"},    // the skip test saw only sudo
      {"env -i foo", "env -i"},  // no segment qualifies: fallback
      {"for f in a b; do rm $f; done", "f"},
      {"echo hi | grep h", "echo hi"},
      {"echo done", "echo"},  // a wrapper word is no argument
      {"while true; do sleep 1; done", "true"},
      {"env FOO=bar make", "env FOO=bar"},
      {"/usr/bin/sudo make", "sudo make"},
      {"/bin/true x", "true x"},  // skip words compare before base
      {"git commit -m \"a; b\"", "git commit"},
      {"cd x\nnpm test", "cd x"},  // a line break is no separator
      {"", ""},
      {" \t ", ""},
      {"cd a; cd b", "cd a;"},  // the fallback splits only at white space
      {"true && false", "true &&"},
      {"A=1 B=2", "A=1 B=2"},
      {"./run.sh go", "run.sh go"},
      {"7z x a.zip", "7z x"},  // 7z fails the name pattern
      {"x=1; npm i", "npm i"},
      {"time -p make", "time -p"},
      {"a_very_long_command_name arg", "a_very_long_command_"},
      {"\xC2\xA0git\xE2\x80\x83status\xE3\x80\x80", "git status"},
  };
  // Wraps each command as the "command" member of a JSON object.
  for (const auto& [command, detail] : cases) {
    json::Members input;
    std::string text = "{\"command\":\"";
    for (const char* p = command; *p; ++p) {
      // A quote or backslash gets a backslash first, so "C:\\tools\\build.exe" parses back to the
      // same single backslashes.
      if (*p == '"' || *p == '\\') text.push_back('\\');
      // A raw line break is written as the \n escape, so the parsed member still holds a real line
      // break. This lets the "cd x\nnpm test" case show that a line break does not split segments.
      if (*p == '\n') {
        text += "\\n";
        continue;
      }
      text.push_back(*p);
    }
    text += "\"}";
    Activity a = describe("Bash", text);
    EXPECT_EQ(a.verb, "Running") << command;
    EXPECT_EQ(a.detail, detail) << command;
  }
}

TEST(Describe, ToolTable) {
  struct {
    const char* tool;
    const char* input;
    const char* verb;
    const char* detail;
  } cases[] = {
      {"Read", R"({"file_path":"C:\\Users\\a\\notes.txt"})", "Reading", "notes.txt"},
      {"Read", R"({"file_path":"dir\\sub\\"})", "Reading", "sub"},
      {"Read", R"({"file_path":5})", "Reading", ""},
      {"Write", R"({"file_path":"/a/b.c"})", "Writing", "b.c"},
      {"Edit", R"({"file_path":"/a/e.md"})", "Editing", "e.md"},
      {"MultiEdit", R"({"file_path":"m.txt"})", "Editing", "m.txt"},
      {"NotebookEdit", R"({"notebook_path":"/n/x.ipynb","file_path":"no"})", "Editing", "x.ipynb"},
      {"Glob", R"({"pattern":"src/**/*.cc"})", "Finding", "src/**/*.cc"},
      {"Grep", R"({"pattern":"abcdefghijklmnopqrstuvwxy"})", "Searching", "abcdefghijklmnopqrst"},
      {"Grep",
       R"({"pattern":"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"})",
       "Searching",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"Grep",
       R"({"pattern":"\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00x"})",
       "Searching",
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {"WebSearch", R"({"query":"cmake presets"})", "Searching", "cmake presets"},
      {"Task", R"({"description":"two\nlines"})", "Delegating", "two\nlines"},
      {"WebFetch", R"({"url":"https://example.org:8443/a/b"})", "Fetching", "example.org:8443"},
      {"WebFetch", R"({"url":"http://u@h/x"})", "Fetching", "u@h"},
      {"WebFetch", R"({"url":"ftp://h/x"})", "Fetching", "ftp:"},
      {"WebFetch", R"({"url":"HTTPS://h/x"})", "Fetching", "HTTPS:"},
      {"WebFetch", R"({"url":""})", "Fetching", ""},
      {"WebFetch", R"({"url":"https://a-very-long-host-name.example.com:8080/"})", "Fetching",
       "a-very-long-host-nam"},
      {"TodoWrite", R"({"todos":[]})", "Planning", ""},
      {"Bash", R"({"command":7})", "Running", ""},
      {"Bash", R"({})", "Running", ""},
      {"mcp__files__list", R"({"pattern":"x"})", "mcp__files__list", ""},
      {"read", R"({"file_path":"a"})", "read", ""},
  };
  // The tool and input go into each failure message, since several rows share a tool.
  for (const auto& c : cases) {
    Activity a = describe(c.tool, c.input);
    EXPECT_EQ(a.verb, c.verb) << c.tool << " " << c.input;
    EXPECT_EQ(a.detail, c.detail) << c.tool << " " << c.input;
  }
}

// The verb still comes from the table even when the input is an array rather than an object.
TEST(Describe, ToolInputThatIsNoObject) {
  Activity a = describe("Read", "[\"file_path\",\"x\"]");
  EXPECT_EQ(a.verb, "Reading");
  EXPECT_EQ(a.detail, "");
}

}  // namespace
}  // namespace winhook
