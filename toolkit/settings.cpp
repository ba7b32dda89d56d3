// The toolkit's public settings and the one routine that makes them. Parsing
// colour text, reading the colour file and the file routines are the runtime's.
#include "toolkit/settings.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "runtime/files/handles.hpp"
#include "runtime/lang/memfile.hpp"
#include "runtime/lang/memvar.hpp"
#include "runtime/ui/screen.hpp"

namespace toolkit {

namespace {

constexpr std::array setting_names = {"C_NORMCOL", "C_NORMMENU", "C_POPCOL",  "C_POPMENU", "C_FRAME",
                                      "C_SHADATT", "C_SHADPOS",  "C_XPLODE",  "_LOCALPATH", "_NETPATH",
                                      "_CHECKPRN", "_SUPERPRN",  "QUERY_EXP", "_SUPERFUNC"};

constexpr const char* scratch_name = "@@@$$$.__$";

struct Defaults {
  const char* normcol;
  const char* normmenu;
  const char* popcol;
  const char* popmenu;
  int shadatt;
};
constexpr Defaults colour_defaults = {"W/B,GR+/R,,,W/N", "W/B,N/R,,,W/N", "N/BG,N/W,,,BG+/N", "N/BG,W+/N,,,BG+/N", 7};
constexpr Defaults mono_defaults = {"w/n,n/w,,,+w/n", "w/n,n/w,,,+w/n", "n/w,+w/n,,,w/n", "n/w,+w/n,,,w/n", 8};

// The settings are written into the public variables themselves: a private of
// the same name in some caller must not catch them.
rt::Value& public_setting(const char* name) { return rt::memvars().declare_public(name); }

// A directory counts as usable when a file can be made in it. The scratch file
// is made with exclusive creation so that a file of that name that someone else
// put there is never truncated or deleted; when one is there, another name of
// our own choosing tells instead.
bool writable_directory(const std::string& dir) {
  rt::FileTable& files = rt::files();
  std::string scratch = dir + scratch_name;
  int handle = files.create_new(scratch);
  if (handle >= 0) {
    files.close(handle);
    ::unlink(scratch.c_str());
    return true;
  }
  if (files.error() != 80) return false;
  std::string probe = dir + "@@@XXXXXX";
  std::vector<char> buffer(probe.begin(), probe.end());
  buffer.push_back('\0');
  int fd = ::mkstemp(buffer.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(buffer.data());
  return true;
}

void check_path(rt::Value& path) {
  if (!path.is_text() || path.text().empty()) return;
  std::string dir = path.text();
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  path = rt::Value(writable_directory(dir) ? dir : std::string());
}

bool colour_mode() {
  rt::Memvars& vars = rt::memvars();
  if (vars.is_public("_SUPISCOLOR")) {
    const rt::Value& forced = vars.declare_public("_SUPISCOLOR");  // an existing public keeps its value
    if (forced.is_logical()) return forced.logical();
  }
  return rt::ISCOLOR({}).logical();
}

void assign_defaults(const Defaults& d) {
  public_setting("C_NORMCOL") = rt::Value(d.normcol);
  public_setting("C_NORMMENU") = rt::Value(d.normmenu);
  public_setting("C_POPCOL") = rt::Value(d.popcol);
  public_setting("C_POPMENU") = rt::Value(d.popmenu);
  public_setting("C_FRAME") = rt::Value(default_frame);
  public_setting("C_SHADATT") = rt::Value(d.shadatt);
  public_setting("C_SHADPOS") = rt::Value(1);
  public_setting("C_XPLODE") = rt::Value(true);
}

}  // namespace

rt::Value setting(const char* name) {
  const rt::Value* v = rt::memvars().find(name);
  return v ? *v : rt::Value();
}

rt::Value INITSUP(const rt::Args&) {
  rt::PrivateFrame frame;
  if (public_setting("_SUPERFUNC").is_text()) return rt::Value("");

  for (const char* name : setting_names) public_setting(name);
  public_setting("_SUPERFUNC") = rt::Value("PROFESSIONAL VERSION 2.02");
  public_setting("_SUPERPRN") = rt::Value("LPT1");
  public_setting("_CHECKPRN") = rt::Value(true);
  public_setting("QUERY_EXP") = rt::Value("");
  public_setting("_LOCALPATH") = rt::GETE({rt::Value("LOCALPATH")});
  public_setting("_NETPATH") = rt::GETE({rt::Value("NETPATH")});
  public_setting("C_FRAME") = rt::Value(default_frame);
  public_setting("C_SHADATT") = rt::Value(7);
  public_setting("C_SHADPOS") = rt::Value(1);

  check_path(public_setting("_LOCALPATH"));
  check_path(public_setting("_NETPATH"));

  bool colour = colour_mode();
  // A colour file that is missing or damaged gives the built-in defaults; one that
  // reads well replaces whatever settings it holds and leaves the rest as above.
  if (colour && rt::restore_mem_file(public_setting("_LOCALPATH").text() + "COLORS.MEM", true)) return rt::Value("");
  assign_defaults(colour ? colour_defaults : mono_defaults);
  return rt::Value("");
}

}  // namespace toolkit
