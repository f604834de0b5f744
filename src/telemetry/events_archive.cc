#include "telemetry/events_archive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>

#include <list>
#include <sstream>

#include "base/text.h"
#include "telemetry/bounded_text_iarchive.h"

namespace parlevox {
namespace {

// Boost hands over the class version the file names without judging it; a
// newer one is a format this program does not know.
void RequireVersion0(unsigned version) {
  if (version != 0) {
    throw boost::archive::archive_exception(boost::archive::archive_exception::unsupported_class_version);
  }
}

}  // namespace

template <class Archive>
void serialize(Archive& archive, ActivityItem& item, unsigned version) {
  RequireVersion0(version);
  // clang-format off
  archive & item.name & item.kind & item.count & item.value;
  // clang-format on
}

namespace {

// The chunk as it stands in the file: the list of its items.
struct StoredChunk {
  TelemetryChunk items;

  template <class Archive>
  void save(Archive& archive, unsigned /*version*/) const {
    std::list<ActivityItem> list;
    for (const auto& [name, item] : items) {
      if (item) list.push_back(*item);
    }
    archive << list;
  }

  template <class Archive>
  void load(Archive& archive, unsigned version) {
    RequireVersion0(version);
    std::list<ActivityItem> list;
    archive >> list;
    for (ActivityItem& item : list) {
      if (!IsValidUtf8(item.name) || !IsValidUtf8(item.value)) {
        throw boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error);
      }
      std::string name = item.name;
      items[std::move(name)] = std::make_shared<ActivityItem>(std::move(item));
    }
  }

  BOOST_SERIALIZATION_SPLIT_MEMBER()
};

}  // namespace

std::string WriteEventsArchive(const TelemetryChunk& chunk) {
  std::ostringstream output;
  {
    boost::archive::text_oarchive archive(output);
    const StoredChunk stored{chunk};
    archive << stored;
  }
  return output.str();
}

bool ReadEventsArchive(std::string_view text, TelemetryChunk* chunk) {
  if (text.size() > kMaxEventsFileSize) return false;
  try {
    std::istringstream input{std::string(text)};
    BoundedTextIArchive archive(input, text.size(), kMaxEventsFileItems);
    StoredChunk stored;
    archive >> stored;
    *chunk = std::move(stored.items);
    return true;
  } catch (const std::exception&) {
    // archive_exception for a malformed text; anything else is treated alike.
    return false;
  }
}

}  // namespace parlevox
