#pragma once

namespace dupsweep {

// The places in the index engines that read or write the index file; a
// failure there is reported with one of these numbers.
struct IndexSites {
  int init_write;
  int node_read;
  int parent_write;
  int node_write;
};

}  // namespace dupsweep
