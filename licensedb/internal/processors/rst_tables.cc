// Tables of reStructuredText: simple and grid tables, and the rows of a csv-table directive.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "licensedb/internal/processors/rst_internal.h"

namespace licensedb::internal::processors::rst {

// Writes one table row from the cells gathered per column and clears them. Only the columns that
// received text are visited, so wide borders over short rows cost nothing.
void Document::Row(std::vector<std::vector<Line>>& cells, std::vector<size_t>& used, bool header,
                   int depth) {
  if (used.empty()) return;
  Markup("<tr>");
  for (size_t c : used) {
    Markup(header ? "<th>" : "<td>");
    Nested(strip(cells[c], 0, cells[c].size()), depth);
    Markup(header ? "</th>\n" : "</td>\n");
    cells[c].clear();
  }
  Markup("</tr>\n");
  used.clear();
}

size_t Document::SimpleTable(const std::vector<Line>& lines, size_t i, int depth,
                             ScanCache& tableEnd) {
  const size_t n = lines.size();
  std::string_view border = lines[i].text();
  std::vector<std::pair<size_t, size_t>> cols;  // [start, end) of each column's '=' run
  for (size_t k = 0; k < border.size();) {
    size_t s = border.find('=', k);
    if (s == std::string_view::npos) break;
    size_t e = border.find(' ', s);
    if (e == std::string_view::npos) e = border.size();
    cols.emplace_back(s, e);
    k = e;
  }
  // The table ends at a border followed by a blank line or the end of the block. Tables that
  // lack one would otherwise each search to the end of the block.
  if (!(tableEnd.valid && i + 1 >= tableEnd.lo && i + 1 <= tableEnd.found)) {
    size_t j = i + 1;
    while (j < n && !(lines[j].indent() == 0 && isSimpleTableBorder(lines[j].text()) &&
                      (j + 1 == n || lines[j + 1].Blank()))) {
      ++j;
    }
    tableEnd = {i + 1, j, true};
  }
  size_t end = tableEnd.found < n ? tableEnd.found + 1 : 0;
  auto asLiteral = [&](size_t to) {
    Literal(lines, i, to, "<pre>");
    return to;
  };
  if (end == 0) {  // no bottom border: keep the lines up to the next blank line as they are
    size_t j = i;
    while (j < n && !lines[j].Blank()) ++j;
    return asLiteral(j);
  }
  // Text in the gap between two columns makes the table malformed; its lines then stay whole.
  for (size_t j = i + 1; j + 1 < end; ++j) {
    if (lines[j].Blank()) continue;
    for (size_t c = 0; c + 1 < cols.size(); ++c) {
      if (cols[c].second >= lines[j].indent() + lines[j].text().size()) break;
      if (!trim(columns(lines[j], cols[c].second, cols[c + 1].first)).empty()) {
        return asLiteral(end);
      }
    }
  }
  // Rows above the last inner border are header rows.
  size_t headerEnd = i;
  for (size_t j = i + 1; j + 1 < end; ++j) {
    if (lines[j].indent() == 0 && isSimpleTableBorder(lines[j].text())) headerEnd = j;
  }
  std::vector<std::vector<Line>> cells(cols.size());
  std::vector<size_t> used;
  Markup("<table>\n");
  // Rows are written once complete, so that continuation lines (blank first column) can join.
  bool hasRow = false;
  for (size_t j = i + 1; j + 1 < end; ++j) {
    const Line& l = lines[j];
    if (l.Blank()) {
      for (size_t c : used) cells[c].push_back({});
      continue;
    }
    if (l.indent() == 0 && isSimpleTableBorder(l.text())) {
      Row(cells, used, true, depth);
      hasRow = false;
      continue;
    }
    if (l.text().find_first_not_of("- ") == std::string_view::npos) continue;  // span underline
    bool continuation =
        hasRow && trim(columns(l, 0, cols.size() > 1 ? cols[1].first : SIZE_MAX)).empty();
    if (!continuation) Row(cells, used, j < headerEnd, depth);
    hasRow = true;
    size_t lineEnd = l.indent() + l.text().size();
    for (size_t c = 0; c < cols.size() && cols[c].first < lineEnd; ++c) {
      size_t to = c + 1 < cols.size() ? cols[c + 1].first : SIZE_MAX;
      Line cell = cellLine(columns(l, cols[c].first, to));
      if (cell.Blank()) continue;
      if (cells[c].empty()) used.push_back(c);
      cells[c].push_back(cell);
    }
    std::sort(used.begin(), used.end());
  }
  Row(cells, used, false, depth);
  Markup("</table>\n");
  return end;
}

size_t Document::GridTable(const std::vector<Line>& lines, size_t i, int depth) {
  const size_t n = lines.size();
  std::string_view top = lines[i].text();
  std::vector<size_t> bounds;  // columns of the '+' joints of the top border
  for (size_t k = 0; k < top.size(); ++k) {
    if (top[k] == '+') bounds.push_back(k);
  }
  size_t end = i + 1;
  while (end < n && !lines[end].Blank() && lines[end].indent() == 0 &&
         (lines[end].text()[0] == '+' || lines[end].text()[0] == '|')) {
    ++end;
  }
  // Rows above the last "+===+" separator are header rows.
  size_t headerEnd = i;
  for (size_t j = i + 1; j < end; ++j) {
    if (lines[j].text()[0] == '+' && lines[j].text().find('=') != std::string_view::npos) {
      headerEnd = j;
    }
  }
  std::vector<std::vector<Line>> cells(bounds.size());
  std::vector<size_t> used;
  // Adds a line's pieces to the cells of their columns: a cell runs to the next joint ('|', or
  // '+' on a separator line); joints without one belong to a cell spanning several columns. On
  // a separator line, pieces that are not border belong to a cell spanning several rows.
  auto addCells = [&](std::string_view t, bool separator) {
    size_t start = 1;
    size_t col = 0;
    for (size_t b = 1; b <= bounds.size(); ++b) {
      size_t pos = b < bounds.size() ? std::min(bounds[b], t.size()) : t.size();
      bool joint = pos < t.size() && (t[pos] == '|' || (separator && t[pos] == '+'));
      if (pos < t.size() && !joint && b < bounds.size()) continue;
      if (pos > start) {
        std::string_view piece = t.substr(start, pos - start);
        bool border = separator && piece.find_first_not_of("-=+") == std::string_view::npos;
        Line cell = cellLine(piece);
        if (!border && !cell.Blank()) {
          if (cells[col].empty()) used.push_back(col);
          cells[col].push_back(cell);
        } else if (!separator && !cells[col].empty()) {
          cells[col].push_back({});
        }
      }
      if (pos >= t.size()) break;
      start = pos + 1;
      col = b;
    }
    std::sort(used.begin(), used.end());
  };
  Markup("<table>\n");
  for (size_t j = i + 1; j < end; ++j) {
    std::string_view t = lines[j].text();
    if (t[0] == '+') {
      Row(cells, used, j <= headerEnd, depth);
      addCells(t, true);
    } else {
      addCells(t, false);
    }
  }
  Row(cells, used, false, depth);  // a table without its bottom border keeps its last row
  Markup("</table>\n");
  return end;
}

// Rows of comma-separated cells; double quotes group a cell and "" stands for a quote.
void Document::CsvTable(const std::vector<Line>& content) {
  Markup("<table>\n");
  for (const Line& l : content) {
    if (l.Blank()) continue;
    Markup("<tr>");
    std::string_view t = l.text();
    size_t k = 0;
    while (k <= t.size()) {
      std::string cell;
      while (k < t.size() && t[k] == ' ') ++k;
      if (k < t.size() && t[k] == '"') {
        for (++k; k < t.size(); ++k) {
          if (t[k] == '"') {
            if (k + 1 < t.size() && t[k + 1] == '"') {
              cell += '"';
              ++k;
            } else {
              ++k;
              break;
            }
          } else {
            cell += t[k];
          }
        }
        while (k < t.size() && t[k] != ',') ++k;
      } else {
        size_t comma = std::min(t.find(',', k), t.size());
        cell = trim(t.substr(k, comma - k));
        k = comma;
      }
      Markup("<td>");
      Text(Event::kInline, cell);
      Markup("</td>\n");
      ++k;  // past the comma, or past the end
    }
    Markup("</tr>\n");
  }
  Markup("</table>\n");
}

}  // namespace licensedb::internal::processors::rst
