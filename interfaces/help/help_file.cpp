// Writes the help file of a plug-in, polyfeas.m or polyfeas_batch.m: the
// template's text with its settings lines filled in from the settings table,
// so that `help polyfeas` lists every setting with the default the plug-in
// really uses. The file holds only comments; beside the plug-in, the host
// runs the plug-in and shows the file as its help.
//
// Built twice from this one source: as a program for the CMake build
//   help_file <plugin> <template> <output>
// and, with POLYFEAS_HELP_MEX defined, as a MEX function for the install
// script inside MATLAB or Octave
//   polyfeas_help_file(plugin, template, output)
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings_table.h"

#if defined(POLYFEAS_HELP_MEX)
#include "mex.h"
#endif

namespace {

using polyfeas::SettingDescription;
using polyfeas::SettingKind;
using polyfeas::SettingUse;

constexpr std::size_t line_width = 78;
constexpr const char *table_indent = "%     ";

// A default as a user would type it: 25, 1, 0.0001, 1e-7.
std::string default_text(const SettingDescription &setting) {
  char text[32];
  if (setting.kind == SettingKind::integer) {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(setting.default_value));
    return text;
  }
  std::snprintf(text, sizeof text, "%g", setting.default_value);
  std::string shown = text;
  // %g writes exponents with at least two digits: 1e-07 reads as 1e-7.
  for (const char *padded : {"e-0", "e+0"})
    if (const std::size_t at = shown.find(padded); at != std::string::npos) shown.erase(at + 2, 1);
  return shown;
}

// `text` in lines of at most `width` characters, broken between words.
std::vector<std::string> wrap(const std::string &text, std::size_t width) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string word, line;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// One entry per setting: key, default and help, in columns as wide as their
// widest entry, the help wrapped under itself.
std::string table_of(const std::vector<SettingDescription> &settings) {
  const std::string indent = table_indent;
  std::size_t key_width = 0, default_width = 0;
  for (const SettingDescription &setting : settings) {
    key_width = std::max(key_width, std::string(setting.key).size());
    default_width = std::max(default_width, default_text(setting).size());
  }
  const std::size_t help_column = indent.size() + key_width + 2 + default_width + 2;
  std::string out;
  for (const SettingDescription &setting : settings) {
    const std::vector<std::string> help = wrap(setting.help, line_width - help_column);
    out += indent + padded(setting.key, key_width) + "  " +
           padded(default_text(setting), default_width) + "  " + (help.empty() ? "" : help[0]);
    for (std::size_t k = 1; k < help.size(); ++k)
      out += "\n%" + std::string(help_column - 1, ' ') + help[k];
    out += '\n';
  }
  return out;
}

// The keys, comma-separated, wrapped at the table's indent.
std::string list_of(const std::vector<SettingDescription> &settings) {
  std::string keys;
  for (const SettingDescription &setting : settings)
    keys += std::string(keys.empty() ? "" : ", ") + setting.key;
  std::string out;
  for (const std::string &line : wrap(keys, line_width - std::string(table_indent).size()))
    out += table_indent + line + '\n';
  return out;
}

struct Lists {
  std::vector<SettingDescription> accepted, refused;
};

// polyfeas takes every key of a call; a batch solves with the solver's keys
// and its own, and takes those that print or repeat only as 0.
bool lists_for(const std::string &plugin, Lists &lists) {
  if (plugin == "polyfeas") {
    lists.accepted.assign(std::begin(polyfeas::plugin_settings), std::end(polyfeas::plugin_settings));
    return true;
  }
  if (plugin != "polyfeas_batch") return false;
  for (const SettingDescription &setting : polyfeas::batch_settings) {
    const bool used = setting.use == SettingUse::solve || setting.use == SettingUse::proof ||
                      setting.use == SettingUse::preset || setting.use == SettingUse::batch;
    (used ? lists.accepted : lists.refused).push_back(setting);
  }
  return true;
}

// The help file's text, or an error message (starting "error: ").
std::string help_text(const std::string &plugin, const std::string &template_path) {
  Lists lists;
  if (!lists_for(plugin, lists)) return "error: no plug-in is called " + plugin;
  std::ifstream in(template_path);
  if (!in) return "error: cannot read " + template_path;
  std::string out, line;
  while (std::getline(in, line)) {
    // A checkout on Windows may end the template's lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "@SETTINGS@")
      out += table_of(lists.accepted);
    else if (line == "@REFUSED@")
      out += list_of(lists.refused);
    else
      out += line + '\n';
  }
  return out;
}

// Writes the help file; returns an error message, empty when it is written.
std::string write_help(const std::string &plugin, const std::string &template_path,
                       const std::string &output_path) {
  const std::string text = help_text(plugin, template_path);
  if (text.rfind("error: ", 0) == 0) return text.substr(7);
  std::ofstream out(output_path, std::ios::binary);
  out << text;
  out.close();
  if (!out) return "cannot write " + output_path;
  return "";
}

}  // namespace

#if defined(POLYFEAS_HELP_MEX)

void mexFunction(int /*nlhs*/, mxArray * /*plhs*/[], int nrhs, const mxArray *prhs[]) {
  if (nrhs != 3)
    mexErrMsgIdAndTxt("polyfeas_help_file:usage", "usage: polyfeas_help_file(plugin, template, output)");
  std::string arguments[3];
  for (int k = 0; k < 3; ++k) {
    char *text = mxArrayToString(prhs[k]);
    if (text == nullptr) mexErrMsgIdAndTxt("polyfeas_help_file:usage", "arguments must be text");
    arguments[k] = text;
    mxFree(text);
  }
  const std::string error = write_help(arguments[0], arguments[1], arguments[2]);
  if (!error.empty()) mexErrMsgIdAndTxt("polyfeas_help_file:failed", "%s", error.c_str());
}

#else

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PLUGIN TEMPLATE OUTPUT\n", argv[0]);
    return 2;
  }
  const std::string error = write_help(argv[1], argv[2], argv[3]);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}

#endif
