#include "licensedb/internal/db/section_scorer_internal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "licensedb/internal/db/candidate_internal.h"
#include "licensedb/internal/db/database_internal.h"
#include "licensedb/internal/db/debug_render_internal.h"
#include "licensedb/internal/db/diff.h"
#include "licensedb/internal/db/diff_memo.h"
#include "licensedb/internal/db/query_internal.h"
#include "licensedb/internal/db/scoring_internal.h"
#include "licensedb/internal/db/word_index.h"
#include "licensedb/internal/normalize/normalize.h"

namespace licensedb::internal::db {
namespace {

// The fast query of one normalized text. The text is taken apart into lines once; the whole and
// every part cut at a head are line ranges of it. Word counts of parts that share a start grow
// line by line, each candidate's stored text is cut into words once per process and the query
// sequence of a run of parts once per candidate. A diff is skipped only where a lower bound on
// its distance proves that its score cannot change the result.
class SectionScorer {
 public:
  SectionScorer(const database& db, std::string t, wmh::HasherRows& rows)
      : db_(db), t_(std::move(t)), rows_(rows) {
    Analyse();
  }

  // The whole text's scores, and with `withParts` every part's merged in.
  Confidences Score(bool withParts) {
    Confidences rs;
    const int32_t last = static_cast<int32_t>(lines_.size()) - 1;
    std::vector<Range> ranges{{0, last, {}}};
    std::vector<TextPart> stray;  // parts that are not line ranges; scored the plain way
    if (withParts) {
      const double floor = minPartLength(db_);
      for (const TextPart& p : partsAtHeads(db_.firstLineRe, t_, floor, continuesIn(db_))) {
        const int32_t first = LineStartingAt(p.start);
        const int32_t end = LineEndingAt(p.end);
        if (first < 0 || end < first) {
          stray.push_back(p);
        } else if (first != 0 || end != last) {
          // A part that is the whole text scores as the whole did.
          ranges.push_back({first, end, {}});
        }
      }
    }
    extent_.assign(lines_.size(), -1);
    for (const Range& r : ranges) {
      extent_[static_cast<size_t>(r.first)] =
          std::max(extent_[static_cast<size_t>(r.first)], r.last);
    }
    FindCandidates(ranges);
    std::vector<Prepared> prepared;
    prepared.reserve(ranges.size());
    for (Range& r : ranges) prepared.push_back(Prepare(r));
    // The whole first, as the result starts from its scores; then the parts that may score
    // highest, so that the bars they set spare the diffs of weaker parts. The merged maxima do
    // not depend on the order.
    Settle(ranges[0], prepared[0], /*whole=*/true, rs);
    std::vector<size_t> order;
    for (size_t k = 1; k < ranges.size(); ++k) order.push_back(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return prepared[a].best > prepared[b].best; });
    for (size_t k : order) Settle(ranges[k], prepared[k], /*whole=*/false, rs);
    for (const TextPart& p : stray) {
      Regions found;
      const Confidences scores =
          scorePlainly(db_, t_.substr(p.start, p.end - p.start), &widened_, nullptr, &found);
      mergeScores(rs, regions_, scores, found, p.start);
    }
    return rs;
  }

  // Where in the text each license of the last Score was matched best.
  Regions& regions() { return regions_; }

 private:
  // Lines [first, last] of the text, with the candidates that its signature finds.
  struct Range {
    int32_t first;
    int32_t last;
    std::vector<std::string> ids;  // the index hits, then the widened candidates that are not
    size_t hits = 0;               // the number of index hits
  };

  struct Line {
    size_t begin = 0;  // byte offsets in t_, the line feed excluded
    size_t end = 0;
    int32_t wordBegin = 0;  // range in wordIds_
    int32_t wordEnd = 0;
    int32_t relaxBegin = 0;  // range in relaxed_: the line's relaxed words by vocabulary index
    int32_t relaxEnd = 0;
    bool relaxedEmpty = false;  // Relax leaves nothing of the line
  };

  // One candidate as seen from this text.
  struct Candidate {
    std::shared_ptr<const CandidateData> data;
    std::vector<int32_t> symbolOfWord;  // by word id of this text
    // The positions outside every span, which a file must match or pay for, renumbered from 0
    // and listed by symbol as lcsOfPrefixes takes them; made on demand.
    std::vector<int32_t> requiredStart;
    std::vector<int32_t> requiredPositions;
  };

  // A candidate's query sequence from one start line to the farthest end of a part beginning
  // there, with its length and a lower bound on the distance after each line.
  struct RunSequence {
    std::vector<int32_t> sequence;
    std::vector<Extent> extents;  // the byte range in t_ of each symbol
    std::vector<int32_t> lengthAfter;
    std::vector<int32_t> boundAfter;
    std::vector<int32_t> lcsAfter;  // longest common subsequence with the candidate; on demand
    std::vector<int32_t> lcsRequiredAfter;  // and with its required positions alone
  };

  struct Scored {
    const std::string* id;  // the index key
    std::string_view license;
    Candidate* candidate;
    RunSequence* run;
    float hi;    // no score can exceed this
    float base;  // what the result already holds for the license
    bool relevant;
    bool atCutOnly = false;  // a notice, or not an index hit: counts only at or above the cut
    bool notice = false;
    bool computed = false;
    int refined = 0;  // the common-subsequence bounds taken so far (Refine)
    float score = 0;
    TextPart region;  // the bytes of t_ that the score's diff matched
  };

  void Analyse() {
    WordIndex ids;
    const std::string_view t = t_;
    size_t begin = 0;
    while (true) {
      const size_t lf = t.find('\n', begin);
      Line line;
      line.begin = begin;
      line.end = lf == std::string_view::npos ? t.size() : lf;
      const std::string_view text = t.substr(begin, line.end - begin);
      line.wordBegin = static_cast<int32_t>(wordIds_.size());
      forEachWord(text, [&](std::string_view w) {
        const auto [id, inserted] = ids.Insert(w, static_cast<int32_t>(words_.size()));
        if (inserted) words_.push_back(w);
        wordIds_.push_back(id);
        wordOffsets_.push_back(static_cast<int32_t>(w.data() - t.data()));
      });
      line.wordEnd = static_cast<int32_t>(wordIds_.size());
      // Relax works line by line: no step of it reaches across a line feed, and a line that it
      // empties loses its line feed too. So the relaxed words of a range of lines are those of
      // each line, except that an emptied line adds its empty word only when it is the last.
      const std::string relaxed = normalize::Relax(text);
      line.relaxedEmpty = relaxed.empty();
      line.relaxBegin = static_cast<int32_t>(relaxed_.size());
      std::map<int32_t, int32_t> counts;
      forEachWord(relaxed, [&](std::string_view w) {
        if (const int index = db_.tokens.Find(w); index >= 0) ++counts[index];
      });
      relaxed_.insert(relaxed_.end(), counts.begin(), counts.end());
      line.relaxEnd = static_cast<int32_t>(relaxed_.size());
      lines_.push_back(line);
      if (lf == std::string_view::npos) break;
      begin = lf + 1;
    }
  }

  int32_t LineStartingAt(size_t pos) const {
    auto it = std::lower_bound(lines_.begin(), lines_.end(), pos,
                               [](const Line& l, size_t p) { return l.begin < p; });
    if (it == lines_.end() || it->begin != pos) return -1;
    return static_cast<int32_t>(it - lines_.begin());
  }

  int32_t LineEndingAt(size_t pos) const {
    auto it = std::lower_bound(lines_.begin(), lines_.end(), pos,
                               [](const Line& l, size_t p) { return l.end < p; });
    if (it == lines_.end() || it->end != pos) return -2;
    return static_cast<int32_t>(it - lines_.begin());
  }

  std::span<const std::pair<int32_t, int32_t>> RelaxedOf(const Line& line) const {
    return std::span<const std::pair<int32_t, int32_t>>(relaxed_).subspan(
        static_cast<size_t>(line.relaxBegin), static_cast<size_t>(line.relaxEnd - line.relaxBegin));
  }

  // Looks up the candidates of all ranges by their signatures, each dropped once used. Ranges
  // that share a first line are hashed in order of their last line, so the count vector only
  // grows: the relaxed words of each line but the last, unless Relax empties the line, and those
  // of the last line for the one signature.
  void FindCandidates(std::vector<Range>& ranges) {
    std::vector<size_t> order(ranges.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return std::pair(ranges[a].first, ranges[a].last) <
             std::pair(ranges[b].first, ranges[b].last);
    });
    const int ndocs = static_cast<int>(db_.licenseTexts.size());
    wmh::GrowingSignature growing(db_.hasher, rows_, [this, ndocs](int32_t index, int32_t count) {
      return tfidf(count, db_.docfreqs[static_cast<size_t>(index)], ndocs);
    });
    int32_t first = -1, next = 0;
    for (size_t k : order) {
      Range& r = ranges[k];
      if (r.first != first || r.last < next) {
        growing.Clear();
        first = next = r.first;
      }
      for (; next < r.last; ++next) {
        const Line& line = lines_[static_cast<size_t>(next)];
        if (line.relaxedEmpty) continue;
        for (const auto& [index, count] : RelaxedOf(line)) growing.Add(index, count);
      }
      const std::vector<uint64_t> signature =
          growing.Signature(RelaxedOf(lines_[static_cast<size_t>(r.last)]));
      r.ids = db_.lsh.Query(signature);
      r.hits = r.ids.size();
      if (k == 0) widened_ = widenedCandidates(db_, signature);
    }
    // Every range also takes the whole text's widened candidates.
    for (Range& r : ranges) {
      for (const std::string& id : widened_) {
        if (std::find(r.ids.begin(), r.ids.begin() + static_cast<std::ptrdiff_t>(r.hits), id) ==
            r.ids.begin() + static_cast<std::ptrdiff_t>(r.hits)) {
          r.ids.push_back(id);
        }
      }
    }
  }

  // The candidate of an index key; keys with the same candidate data share one.
  Candidate* CandidateNamed(const std::string& id, const CandidateSource& source) {
    auto it = candidates_.find(id);
    if (it != candidates_.end()) return it->second;
    auto data = candidateOf(db_, source);
    if (auto found = byData_.find(data.get()); found != byData_.end()) {
      candidates_.emplace(id, &found->second);
      return &found->second;
    }
    Candidate c;
    c.data = std::move(data);
    c.symbolOfWord.reserve(words_.size());
    std::string scratch;
    for (std::string_view w : words_) {
      const int32_t s = c.data->symbolOf(canonicalWord(w, scratch));
      c.symbolOfWord.push_back(s < 0 ? c.data->missing() : s);
    }
    Candidate* shared = &byData_.try_emplace(c.data.get(), std::move(c)).first->second;
    candidates_.emplace(id, shared);
    return shared;
  }

  RunSequence* RunFor(Candidate* c, int32_t first) {
    auto it = runs_.find({c, first});
    if (it != runs_.end()) return &it->second;
    RunSequence run;
    const CandidateData& data = *c->data;
    const int32_t missing = data.missing();
    // Lower bound on the distance: every query symbol beyond the candidate's count of it must be
    // deleted, unless a replaceable stretch takes it in, and every candidate symbol outside the
    // markup beyond the query's count inserted; the count of a run of edits is at least its
    // deletions and at least its insertions.
    std::vector<int32_t> queryCounts(static_cast<size_t>(missing), 0);
    int32_t surplus = 0;
    int32_t shortfall = data.required;
    const int32_t last = extent_[static_cast<size_t>(first)];
    for (int32_t k = first; k <= last; ++k) {
      const Line& line = lines_[static_cast<size_t>(k)];
      for (int32_t w = line.wordBegin; w < line.wordEnd; ++w) {
        const int32_t s = c->symbolOfWord[static_cast<size_t>(wordIds_[static_cast<size_t>(w)])];
        const int32_t begin = wordOffsets_[static_cast<size_t>(w)];
        const int32_t end =
            begin + static_cast<int32_t>(
                        words_[static_cast<size_t>(wordIds_[static_cast<size_t>(w)])].size());
        if (s == missing) {
          if (!run.sequence.empty() && run.sequence.back() == missing) {
            run.extents.back().end = end;
            continue;
          }
          ++surplus;
        } else if (begin == end) {
          // An empty word costs nothing where it stands.
          ++queryCounts[static_cast<size_t>(s)];
        } else {
          const int32_t count = ++queryCounts[static_cast<size_t>(s)];
          if (count > data.symbolCounts[static_cast<size_t>(s)]) ++surplus;
          if (count <= data.requiredCounts[static_cast<size_t>(s)]) --shortfall;
        }
        run.sequence.push_back(s);
        run.extents.push_back({begin, end});
      }
      run.lengthAfter.push_back(static_cast<int32_t>(run.sequence.size()));
      run.boundAfter.push_back(std::max(std::max(surplus - data.freeDeletions, 0), shortfall));
    }
    return &runs_.emplace(std::pair(c, first), std::move(run)).first->second;
  }

  void Compute(Scored& s, int32_t first, int32_t last) {
    s.computed = true;
    auto [it, fresh] = scores_.try_emplace({s.candidate, first, last}, Computed{});
    if (fresh) {
      const size_t at = static_cast<size_t>(last - first);
      const auto length = static_cast<size_t>(s.run->lengthAfter[at]);
      const std::span<const int32_t> q(s.run->sequence.data(), length);
      const CandidateData& data = *s.candidate->data;
      const auto script = MemoDiff(q, data.sequence);
      if (db_.debug) debugWrite(renderDiff(data, q, script));
      // The run's last missing-word symbol may go on past the range: its extent is cut at the
      // range's end.
      extents_.assign(s.run->extents.begin(),
                      s.run->extents.begin() + static_cast<std::ptrdiff_t>(length));
      if (!extents_.empty()) {
        const auto end = static_cast<int32_t>(lines_[static_cast<size_t>(last)].end);
        extents_.back().end = std::min(extents_.back().end, end);
      }
      it->second.score =
          scoreOf(templateDistance(script, data, extents_, t_, &it->second.region), length, data);
    }
    s.score = it->second.score;
    s.region = it->second.region;
  }

  // The required positions of a candidate by symbol (Candidate::requiredStart); none where the
  // markup's positions do not add up to the candidate's count of them.
  static void FindRequired(Candidate& candidate) {
    if (!candidate.requiredStart.empty()) return;
    const CandidateData& c = *candidate.data;
    const size_t n = c.sequence.size();
    std::vector<uint8_t> free(c.optional.begin(), c.optional.end());
    free.resize(n, 1);
    for (const Replaceable& r : c.replaceable) {
      for (int32_t p = std::max(r.first, 0); p < r.end && static_cast<size_t>(p) < n; ++p) {
        free[static_cast<size_t>(p)] = 1;
      }
    }
    std::vector<int32_t>& start = candidate.requiredStart;
    start.assign(static_cast<size_t>(c.missing()) + 1, 0);
    int32_t count = 0;
    for (size_t p = 0; p < n; ++p) {
      if (free[p]) continue;
      ++start[static_cast<size_t>(c.sequence[p]) + 1];
      ++count;
    }
    if (count != c.required) {
      start.assign(1, 0);  // matches nothing; the bound that uses it stays unused
      return;
    }
    for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    candidate.requiredPositions.resize(static_cast<size_t>(count));
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    int32_t index = 0;
    for (size_t p = 0; p < n; ++p) {
      if (free[p]) continue;
      candidate.requiredPositions[static_cast<size_t>(fill[static_cast<size_t>(c.sequence[p])]++)] =
          index++;
    }
  }

  // Tightens a candidate's bound with common subsequences until it is at most `target` or no
  // bound is left: first, where markup covers a fifth of the candidate or more, every required
  // position outside the common subsequence with the required positions alone is inserted, as
  // nothing makes those free; then every query symbol outside the one with the whole candidate
  // is deleted (less what replaceable stretches may take in) and every candidate symbol outside
  // the markup and outside it inserted.
  void Refine(Scored& s, const Range& range, float target) {
    RunSequence& run = *s.run;
    const CandidateData& c = *s.candidate->data;
    const size_t at = static_cast<size_t>(range.last - range.first);
    const int32_t m = run.lengthAfter[at];
    const auto tighten = [&](int32_t bound) {
      s.hi = std::min(s.hi, scoreOf(bound, static_cast<size_t>(m), c));
    };
    if (s.refined == 0) {
      s.refined = 1;
      if (static_cast<size_t>(c.required) * 5 <= c.sequence.size() * 4) {
        FindRequired(*s.candidate);
        if (run.lcsRequiredAfter.empty() && s.candidate->requiredStart.size() > 1) {
          run.lcsRequiredAfter =
              lcsOfPrefixes(run.sequence, run.lengthAfter, static_cast<size_t>(c.required),
                            s.candidate->requiredStart, s.candidate->requiredPositions);
        }
        if (!run.lcsRequiredAfter.empty()) tighten(c.required - run.lcsRequiredAfter[at]);
      }
    }
    if (s.refined == 1 && s.hi > target) {
      s.refined = 2;
      if (run.lcsAfter.empty()) {
        run.lcsAfter = lcsOfPrefixes(run.sequence, run.lengthAfter, c.sequence.size(),
                                     c.symbolStart, c.positions);
      }
      tighten(std::max(m - c.freeDeletions, c.required) - run.lcsAfter[at]);
    }
  }

  // Whether the diff of a candidate is sure to take far longer than the common subsequences
  // that may spare it: where one side is less than half the other, no half-match splits the
  // diff and the bisection walks about (n + m) |n - m| / 2 steps; the subsequences take one word
  // operation per 64 candidate symbols and query symbol.
  static bool CostlyDiff(const Scored& s, const Range& range) {
    const int64_t n = s.run->lengthAfter[static_cast<size_t>(range.last - range.first)];
    const int64_t m = static_cast<int64_t>(s.candidate->data->sequence.size());
    if (2 * std::min(n, m) >= std::max(n, m)) return false;
    return (n + m) * std::abs(n - m) / 2 > n * m / 4;
  }

  // A range's candidates with the bound on each one's score.
  struct Prepared {
    std::vector<std::string> ids;
    std::vector<Scored> cands;
    float best = -std::numeric_limits<float>::infinity();  // the highest bound
  };

  Prepared Prepare(Range& range) {
    Prepared p;
    p.ids = std::move(range.ids);
    p.cands.reserve(p.ids.size());
    const size_t at = static_cast<size_t>(range.last - range.first);
    for (size_t k = 0; k < p.ids.size(); ++k) {
      const std::string& id = p.ids[k];
      const auto source = sourceOf(db_, id);
      if (!source) continue;
      Candidate* c = CandidateNamed(id, *source);
      RunSequence* run = RunFor(c, range.first);
      const float hi =
          scoreOf(run->boundAfter[at], static_cast<size_t>(run->lengthAfter[at]), *c->data);
      // A notice is scored under its own key, so that its region stays apart from that of the
      // license's text; foldNotices merges them when the file is done.
      Scored scored{.id = &id,
                    .license = source->notice ? std::string_view(id) : source->license,
                    .candidate = c,
                    .run = run,
                    .hi = hi,
                    .base = 0.0f,
                    .relevant = false,
                    .atCutOnly = k >= range.hits || source->notice,
                    .notice = source->notice};
      p.cands.push_back(scored);
      p.best = std::max(p.best, hi);
    }
    return p;
  }

  // Empties the result and its regions.
  void clear(Confidences& rs) {
    rs.clear();
    regions_.clear();
  }

  // Whether a computed score keeps its license and drops the weaker candidates of its text: a
  // notice only where it also reaches its floor.
  static bool reachesCut(const Scored& s) {
    return s.score >= kCut && (!s.notice || s.score >= kNoticeFloor);
  }

  // Scores the range and merges the outcome into rs: for the whole text rs becomes its scores;
  // for a part each score that beats what rs holds replaces it. A candidate is diffed only if
  // its score can matter: either it could beat rs, or it could reach the cut and so decide
  // whether weaker scores of the same part are kept.
  void Settle(const Range& range, Prepared& prepared, bool whole, Confidences& rs) {
    const int32_t first = range.first;
    const int32_t last = range.last;
    if (db_.debug) {
      const size_t begin = lines_[static_cast<size_t>(first)].begin;
      const std::string text = t_.substr(begin, lines_[static_cast<size_t>(last)].end - begin);
      debugWrite("\nnormalized and relaxed query --------\n\n" + text + "\n\n========\n\n" +
                 normalize::Relax(text) + "\n");
    }
    std::vector<Scored>& cands = prepared.cands;
    if (cands.empty()) {
      if (whole) clear(rs);
      return;
    }
    for (Scored& s : cands) {
      s.base = -std::numeric_limits<float>::infinity();
      if (!whole) {
        auto it = rs.find(std::string(s.license));
        s.base = it == rs.end() ? 0.0f : it->second;
      }
      // A widened candidate below the cut, or a notice below its floor, never enters the result.
      const float least = s.notice ? kNoticeFloor : kCut;
      const float floor = s.atCutOnly ? std::max(s.base, std::nextafter(least, 0.0f)) : s.base;
      s.relevant = s.hi > floor;
      if (s.relevant && CostlyDiff(s, range)) {
        // The subsequences pay only where the diff would cost much more: elsewhere the diff
        // comes first, a part's and the whole's alike.
        Refine(s, range, floor);
        s.relevant = s.hi > floor;
      }
    }
    if (std::none_of(cands.begin(), cands.end(), [](const Scored& s) { return s.relevant; })) {
      if (whole) clear(rs);
      return;
    }
    // Candidates that could beat rs and reach the cut.
    bool cut = false;
    for (Scored& s : cands) {
      if (s.relevant && s.hi >= kCut) {
        Compute(s, first, last);
        cut = cut || reachesCut(s);
      }
    }
    if (!cut) {
      // Weaker scores are kept only if nothing reaches the cut: find out whether anything does,
      // when that can matter at all.
      const bool weakerMatter = std::any_of(cands.begin(), cands.end(), [](const Scored& s) {
        return s.relevant && !s.atCutOnly && (!s.computed || s.score > s.base);
      });
      if (!weakerMatter) {
        if (whole) clear(rs);
        return;
      }
      std::vector<Scored*> deciders;
      for (Scored& s : cands) {
        if (!s.relevant && s.hi >= kCut && CostlyDiff(s, range)) {
          Refine(s, range, std::nextafter(kCut, 0.0f));
        }
        if (!s.relevant && s.hi >= kCut) deciders.push_back(&s);
      }
      std::sort(deciders.begin(), deciders.end(),
                [](const Scored* a, const Scored* b) { return a->hi > b->hi; });
      for (Scored* s : deciders) {
        Compute(*s, first, last);
        if (reachesCut(*s)) {
          cut = true;
          break;
        }
      }
      if (!cut) {
        for (Scored& s : cands) {
          if (s.relevant && !s.computed) Compute(s, first, last);
        }
      }
    }
    if (whole) clear(rs);
    // Of the notices that reach their floor only the best count: two notices that differ in
    // words (a version "or any later version" and one without) are not both what the text says.
    float bestNotice = -std::numeric_limits<float>::infinity();
    for (const Scored& s : cands) {
      if (s.notice && s.relevant && s.computed && s.score >= kNoticeFloor) {
        bestNotice = std::max(bestNotice, s.score);
      }
    }
    for (const Scored& s : cands) {
      if (!s.relevant || !s.computed) continue;
      if ((cut || s.atCutOnly) && s.score < kCut) continue;
      if (s.notice && (s.score < kNoticeFloor || s.score < bestNotice)) continue;
      if (whole) {
        keepBest(rs, s.license, s.score, &regions_, s.region);
      } else {
        mergeOne(rs, std::string(s.license), s.score, &regions_, s.region);
      }
    }
  }

  const database& db_;
  const std::string t_;
  wmh::HasherRows& rows_;
  std::vector<Line> lines_;
  std::vector<std::string_view> words_;  // distinct words of t_, by word id
  std::vector<int32_t> wordIds_;         // the words of t_ in order
  std::vector<int32_t> wordOffsets_;     // the byte offset in t_ of each of them
  std::vector<Extent> extents_;          // the extents of the range being scored
  // (vocabulary index, count) of the relaxed words of each line, ascending by index.
  std::vector<std::pair<int32_t, int32_t>> relaxed_;
  std::vector<int32_t> extent_;       // by first line: the last line of any range from there
  std::vector<std::string> widened_;  // the whole text's widened candidates

  std::unordered_map<std::string, Candidate*> candidates_;
  std::map<const CandidateData*, Candidate> byData_;
  // Scores already computed, by candidate and range (first and last line).
  // A diff's outcome.
  struct Computed {
    float score = 0;
    TextPart region;
  };
  std::map<std::tuple<const Candidate*, int32_t, int32_t>, Computed> scores_;
  Regions regions_;                                                   // of the result Score builds
  std::map<std::pair<const Candidate*, int32_t>, RunSequence> runs_;  // by candidate, first line
};

}  // namespace

Confidences scoreSection(const database& db, std::string t, wmh::HasherRows& rows, bool withParts,
                         Regions* regions) {
  SectionScorer scorer(db, std::move(t), rows);
  Confidences result = scorer.Score(withParts);
  if (regions) *regions = std::move(scorer.regions());
  return result;
}

}  // namespace licensedb::internal::db
