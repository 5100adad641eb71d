// Finding markers in bytes that come in pieces (an archive read back from its file): the first
// place of each, also where a marker is cut by the end of a piece.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onesetup {

class MarkerScan {
 public:
  // Every marker starts with '<' (the package format's rule).
  explicit MarkerScan(std::vector<std::string_view> markers);

  // The next piece of the bytes.
  void Feed(std::string_view piece);

  struct Found {
    std::string_view marker;
    uint64_t at = 0;  // from the start of the first piece
  };
  // The markers found, each with its first place, in the order they were given.
  std::vector<Found> FirstPlaces() const;

 private:
  void Look(std::string_view bytes, size_t starts, uint64_t bytesStart);

  std::vector<std::string_view> markers_;
  std::vector<std::optional<uint64_t>> first_;
  size_t longest_ = 0;
  std::string carry_;  // the last bytes fed, where a marker cut by the piece's end starts
  uint64_t fed_ = 0;
};

}  // namespace onesetup
