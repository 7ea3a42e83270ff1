// AppInfra: the facade over one opened capture index for one brokered request. It owns the
// Database, a store per area of the index, a CPU worker pool, the processor registry and a
// handle on the process's secret vault.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app_infra/app_infra_error.h"
#include "app_infra/audio_segments/audio_segment_store.h"
#include "app_infra/db/database.h"
#include "app_infra/idle_stores.h"
#include "app_infra/job_runtime.h"
#include "app_infra/processing/processor_registry.h"
#include "app_infra/processing/store/processing_store.h"
#include "app_infra/search/search_store.h"
#include "app_infra/secret_vault.h"
#include "app_infra/user_context/user_context_store.h"

namespace zarvo {

class AppInfra {
 public:
  // Builds every store from the database's pools, a CPU worker pool of one thread per available
  // processor (`thread_count` overrides the count, for tests), the processing runtime and the
  // secret vault handle, which the first AppInfra of the process installs process-wide. A worker
  // pool that cannot be built is AppInfraError::WorkerPool; everything built so far is released.
  static AppResult<AppInfra> build_from_database(Database database, ProcessorRegistry registry,
                                                 std::optional<std::size_t> thread_count = {});

  // The one way a brokered request opens the capture index: the database below `save_dir` as a
  // reader, the default processor registry, then the facade. A failed open builds no registry.
  static boost::asio::awaitable<AppResult<AppInfra>> initialize_read_only(
      std::filesystem::path save_dir);
  static boost::asio::awaitable<AppResult<AppInfra>> initialize_read_only(
      std::filesystem::path save_dir, BrokeredReaderSettings settings);

  // One search, forwarded to the search store unchanged.
  boost::asio::awaitable<AppResult<search::SearchCaptureResponse>> search_capture(
      search::SearchCaptureRequest request) const;

  boost::asio::awaitable<AppResult<std::optional<Frame>>> get_frame(std::int64_t id) const;
  boost::asio::awaitable<AppResult<std::optional<AudioSegment>>> get_audio_segment(
      std::int64_t id) const;
  boost::asio::awaitable<AppResult<std::unordered_map<std::int64_t, FrameMetadataSnapshot>>>
  get_frame_metadata_snapshots(std::vector<std::int64_t> frame_ids) const;

  const Database& database() const { return database_; }
  const AudioSegmentStore& audio_segment_store() const { return audio_segments_; }
  const ProcessingStore& processing_store() const { return processing_; }
  const search::SearchStore& search_store() const { return search_; }
  const UserContextStore& user_context_store() const { return user_context_; }
  const JobRuntime& job_runtime() const { return job_runtime_; }
  const ProcessingRuntime& processing_runtime() const { return processing_runtime_; }
  const SecretVaultHandle& secret_vault() const { return secret_vault_; }

 private:
  AppInfra(Database database, JobRuntime job_runtime, ProcessorRegistry registry,
           SecretVaultHandle secret_vault);

  // Members are declared in the reverse of their drop order: C++ destroys the last declared
  // first, so the database and its stores go first, then the CPU workers, the registry and the
  // vault handle.
  SecretVaultHandle secret_vault_;
  ProcessingRuntime processing_runtime_;
  FrameBatchStore frame_batches_second_;
  JobRuntime job_runtime_;
  CapturedFramePipeline captured_frame_pipeline_;
  CapturedFrameEquivalenceResolver equivalence_resolver_;
  StoreHandle store_13_;
  StoreHandle store_12_;
  StoreHandle store_11_;
  UserContextStore user_context_;
  StoreHandle store_9_;
  StoreHandle store_8_;
  search::SearchStore search_;
  ProcessingStore processing_;
  StoreHandle store_5_;
  FrameBatchStore frame_batches_;
  AudioSegmentStore audio_segments_;
  StoreHandle store_2_;
  Database database_;
};

}  // namespace zarvo
