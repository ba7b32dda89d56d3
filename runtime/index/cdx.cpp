// The tags of a .CDX, from its tag directory.
#include "runtime/index/cdx.hpp"

#include "runtime/dbf/bytes.hpp"
#include "runtime/index/compact.hpp"

namespace rt::index::cdx {

// Chains two reads: compact::leaf_keys walks the directory tree from the header at offset 0, then
// each entry's record number serves as the file offset for compact::read_header. The tag name
// comes from the entry's key, and tags keep leaf order.
std::vector<KeyHeader> read(const Reader& file) {
  const std::string bytes = file.read(0, compact::header_size, "tag directory header");
  const dbf::ByteView head(bytes, file.path());
  if (!(head.u8(14) & compact::option_compound))
    damaged(file.path(), "the header does not say the file is compound");
  std::vector<KeyHeader> tags;
  for (const compact::LeafKey& entry : compact::leaf_keys(file, 0)) {
    KeyHeader tag = compact::read_header(file, entry.record);
    tag.tag = stored_text(entry.key, file.path(), "tag name");
    tags.push_back(std::move(tag));
  }
  if (tags.empty()) damaged(file.path(), "the tag directory holds no tag");
  return tags;
}

}  // namespace rt::index::cdx
