// A tree that records what the REST client builds, as indented text lines.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "admin/rest/RestTelemetryClient.h"
#include "admin/rest/RestText.h"

namespace qiro::admin::rest::testing {

class RecordingTree : public RestTreeBuilder {
 public:
  RestTreeItem InsertObject(const std::u16string& name) override { return Add(0, WideToUtf8(name)); }
  RestTreeItem InsertPlace(RestTreeItem object, const std::u16string& name) override {
    return Add(object, WideToUtf8(name));
  }
  void InsertReading(RestTreeItem place, int32_t typeId, int32_t placeId) override {
    Add(place, "reading " + std::to_string(typeId) + "@" + std::to_string(placeId));
  }
  void DeleteItem(RestTreeItem item) override {
    for (RestTreeItem child : nodes_[item].children) DeleteItem(child);
    auto& siblings = nodes_[nodes_[item].parent].children;
    std::erase(siblings, item);
    nodes_.erase(item);
  }

  // "name", "  place", "    reading 3@101" in tree order.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    Walk(0, 0, lines);
    return lines;
  }

 private:
  struct Node {
    std::string text;
    RestTreeItem parent = 0;
    std::vector<RestTreeItem> children;
  };
  RestTreeItem Add(RestTreeItem parent, std::string text) {
    RestTreeItem item = next_++;
    nodes_[item] = {std::move(text), parent, {}};
    nodes_[parent].children.push_back(item);
    return item;
  }
  void Walk(RestTreeItem item, size_t depth, std::vector<std::string>& lines) const {
    for (RestTreeItem child : nodes_.at(item).children) {
      lines.push_back(std::string(depth * 2, ' ') + nodes_.at(child).text);
      Walk(child, depth + 1, lines);
    }
  }
  std::map<RestTreeItem, Node> nodes_{{0, {}}};
  RestTreeItem next_ = 1;
};

}  // namespace qiro::admin::rest::testing
