// The Python module verdaxis: analyse() and detect() return the JSON report's records as dicts.
// Both release the GIL while they work and may be called from many threads at once.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "licensedb/analysis.h"
#include "licensedb/api/decimal.h"
#include "licensedb/api/utf8.h"
#include "licensedb/licensedb.h"

namespace py = pybind11;

namespace {

// `text` as a str, each byte that is not part of valid UTF-8 replaced by U+FFFD, as the JSON
// report writes it.
py::str Text(std::string_view text) {
  std::string valid;
  valid.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = licensedb::api::ValidSequenceLength(text);
    if (n == 0) {
      valid += "\xef\xbf\xbd";
      text.remove_prefix(1);
    } else {
      valid.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return py::str(valid);
}

// The confidence as the float that the JSON report's shortest decimal reads back as, so that a
// dict equals the parsed JSON; a value the report cannot write stays as it is.
double Confidence(float value) {
  std::string decimal;
  if (!licensedb::api::AppendShortestDecimal(decimal, value)) return value;
  return std::strtod(decimal.c_str(), nullptr);
}

py::list Matches(const std::vector<licensedb::Match>& matches) {
  py::list list;
  for (const auto& m : matches) {
    py::dict match;
    match["license"] = Text(m.License);
    match["confidence"] = Confidence(m.Confidence);
    match["file"] = Text(m.File);
    match["evidence"] = py::str(std::string(licensedb::EvidenceName(m.Kind)));
    if (m.Unknown) match["unknown"] = true;
    match["modified"] = m.Modified;
    py::list copyrights;
    for (const auto& c : m.Copyrights) {
      py::dict statement;
      statement["statement"] = Text(c.Statement);
      statement["years"] = Text(c.Years);
      statement["holder"] = Text(c.Holder);
      statement["file"] = Text(c.File);
      statement["line"] = c.Line;
      copyrights.append(std::move(statement));
    }
    match["copyrights"] = std::move(copyrights);
    list.append(std::move(match));
  }
  return list;
}

// A result with the members of the JSON report, each left out when empty.
py::dict ResultDict(const licensedb::Result& result) {
  py::dict dict;
  if (!result.Arg.empty()) dict["project"] = Text(result.Arg);
  if (!result.Matches.empty()) dict["matches"] = Matches(result.Matches);
  if (!result.ErrStr.empty()) dict["error"] = Text(result.ErrStr);
  return dict;
}

// A path or argument as bytes, the way the operating system names it (str, bytes or PathLike).
std::string FsEncoded(const py::handle& item) {
  static const auto& fsencode = *new py::object(py::module_::import("os").attr("fsencode"));
  return fsencode(item).cast<std::string>();
}

// The least confidence of a percentage from 0 to 100.
float MinConfidence(double percent) {
  if (!(percent >= 0 && percent <= 100)) {
    throw py::value_error("confidence must be a percentage from 0 to 100");
  }
  return static_cast<float>(percent / 100);
}

}  // namespace

PYBIND11_MODULE(verdaxis, m) {
  m.doc() = "Tells which open-source licenses software projects are under.";
  static py::exception<std::runtime_error> error(m, "Error");

  m.def(
      "analyse",
      [](const py::iterable& args, std::optional<double> cloneTimeout, bool all,
         double confidence) {
        // A lone path would be taken one character at a time.
        if (py::isinstance<py::str>(args) || py::isinstance<py::bytes>(args)) {
          throw py::type_error("analyse() takes a list of arguments, not a single one");
        }
        std::vector<std::string> words;
        for (const auto& item : args) words.push_back(FsEncoded(item));
        licensedb::Options options;
        if (cloneTimeout) {
          if (!(*cloneTimeout > 0) || !std::isfinite(*cloneTimeout)) {
            throw py::value_error("clone_timeout must be a positive number of seconds");
          }
          options.CloneTimeLimit = std::chrono::milliseconds(
              static_cast<long long>(std::ceil(std::min(*cloneTimeout, 1e12) * 1000)));
        }
        options.AllCandidates = all;
        options.MinConfidence = MinConfidence(confidence);
        options.Copyrights = true;
        std::vector<licensedb::Result> results;
        {
          py::gil_scoped_release release;
          results = licensedb::Analyse(words, options);
        }
        py::list list;
        for (const auto& result : results) list.append(ResultDict(result));
        return list;
      },
      py::arg("args"), py::kw_only(), py::arg("clone_timeout") = py::none(), py::arg("all") = false,
      py::arg("confidence") = 0.0,
      "Analyses each project argument (a local directory or a Git repository URL) and returns one "
      "dict per argument, in their order, with the members of a JSON report's entry: "
      "\"project\", then \"matches\" (dicts of \"license\", \"confidence\", \"file\", "
      "\"evidence\", \"unknown\" for a declared license off the list, \"modified\", "
      "\"copyrights\") or "
      "\"error\", each left out when empty. clone_timeout bounds the clone of one repository, in "
      "seconds; all=True reports every license whose text resembles a file's, not only the "
      "licenses the files hold; confidence (0 to 100) leaves out matches below that percentage.");

  m.def(
      "detect",
      [](const py::object& path, bool all, double confidence) {
        const std::string dir = FsEncoded(path);
        licensedb::Options options;
        options.AllCandidates = all;
        options.MinConfidence = MinConfidence(confidence);
        options.Copyrights = true;
        licensedb::api::Expected<std::vector<licensedb::Match>> matches = {};
        int statErrno = 0;
        {
          py::gil_scoped_release release;
          struct stat st;
          if (dir.find('\0') != std::string::npos) {
            statErrno = ENOENT;
          } else if (::stat(dir.c_str(), &st) != 0) {
            statErrno = errno;
          } else {
            matches = licensedb::AnalyseOne(dir, options);
          }
        }
        if (statErrno != 0) {
          errno = statErrno;
          PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
          throw py::error_already_set();
        }
        if (!matches) {
          if (matches.error().Is(licensedb::ErrNoLicenseFound())) return py::list();
          PyErr_SetString(error.ptr(), std::string(Text(matches.error().Text())).c_str());
          throw py::error_already_set();
        }
        return Matches(*matches);
      },
      py::arg("path"), py::kw_only(), py::arg("all") = false, py::arg("confidence") = 0.0,
      "The licenses of the project in the local directory `path`: a list of dicts of "
      "\"license\", \"confidence\", \"file\", \"evidence\", \"modified\" and \"copyrights\", "
      "highest confidence first, empty when no license is found; all and confidence as for "
      "analyse. Raises OSError when the path cannot be reached and verdaxis.Error when the "
      "project cannot be read.");
}
