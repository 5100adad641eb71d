#include "pack/marker_scan.h"

#include <algorithm>

#include "core/byte_scan.h"

namespace onesetup {

MarkerScan::MarkerScan(std::vector<std::string_view> markers) : markers_(std::move(markers)), first_(markers_.size()) {
  for (std::string_view marker : markers_) longest_ = std::max(longest_, marker.size());
}

// Every '<' among the first `starts` bytes of `bytes` is tried against every marker, which may run
// on to the end of `bytes`: one pass whatever the markers' number.
void MarkerScan::Look(std::string_view bytes, size_t starts, uint64_t bytesStart) {
  const char* begin = bytes.data();
  ForEachByte(begin, begin + starts, '<', [&](const char* at) {
    std::string_view rest = bytes.substr(static_cast<size_t>(at - begin));
    for (size_t i = 0; i < markers_.size(); ++i)
      if (!first_[i] && rest.starts_with(markers_[i])) first_[i] = bytesStart + static_cast<uint64_t>(at - begin);
    return true;
  });
}

void MarkerScan::Feed(std::string_view piece) {
  if (longest_ == 0 || piece.empty()) return;
  // A marker that starts in the carried bytes and ends in this piece: looked for in the carry with
  // the piece's first bytes after it. Markers wholly in the carry were found with its piece.
  if (!carry_.empty()) {
    std::string joint = carry_ + std::string(piece.substr(0, longest_ - 1));
    Look(joint, carry_.size(), fed_ - carry_.size());
  }
  Look(piece, piece.size(), fed_);
  // Keep the last longest-1 bytes of everything fed so far.
  std::string_view tail = piece.size() >= longest_ - 1 ? piece.substr(piece.size() - (longest_ - 1)) : piece;
  if (piece.size() < longest_ - 1) {
    carry_.append(tail);
    if (carry_.size() > longest_ - 1) carry_.erase(0, carry_.size() - (longest_ - 1));
  } else {
    carry_.assign(tail);
  }
  fed_ += piece.size();
}

std::vector<MarkerScan::Found> MarkerScan::FirstPlaces() const {
  std::vector<Found> found;
  for (size_t i = 0; i < markers_.size(); ++i)
    if (first_[i]) found.push_back({markers_[i], *first_[i]});
  return found;
}

}  // namespace onesetup
