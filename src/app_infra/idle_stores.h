// Stores that every AppInfra builds and holds beside the ones this program queries: the capture
// pipeline's frame batches and frame equivalence, and plain pool pairs of other areas. No
// operation of this program uses them; they keep the facade's shape and lifetime.
#pragma once

#include "app_infra/db/store_pools.h"
#include "app_infra/processing/processor_registry.h"

namespace zarvo {

// A store handle of an area this program does not query (usage charts among them).
using StoreHandle = StorePools;

struct FrameBatchStore {
  StorePools pools;
  StorePools batch_pools;
};

struct CapturedFrameEquivalenceResolver {
  StorePools pools;
};

struct CapturedFramePipeline {
  StoreHandle store;
  FrameBatchStore frame_batches;
  CapturedFrameEquivalenceResolver equivalence;
};

// The processor registry with a store handle; nothing looks a processor up through it.
struct ProcessingRuntime {
  StoreHandle store;
  ProcessorRegistry registry;
};

}  // namespace zarvo
