// Assembly of the AppInfra facade and its record getters.
#include "app_infra/app_infra.h"

#include "app_infra/processing/default_registry.h"

namespace zarvo {

namespace asio = boost::asio;

// Members are initialized in declaration order and database_ is declared last, so every
// StorePools::from(database) call above reads the parameter before it is moved into database_.
// Each FrameBatchStore takes two pool sets, and the pipeline builds its own FrameBatchStore and
// resolver rather than sharing frame_batches_ or equivalence_resolver_.
AppInfra::AppInfra(Database database, JobRuntime job_runtime, ProcessorRegistry registry,
                   SecretVaultHandle secret_vault)
    : secret_vault_(std::move(secret_vault)),
      processing_runtime_{StorePools::from(database), std::move(registry)},
      frame_batches_second_{StorePools::from(database), StorePools::from(database)},
      job_runtime_(std::move(job_runtime)),
      captured_frame_pipeline_{
          StorePools::from(database),
          FrameBatchStore{StorePools::from(database), StorePools::from(database)},
          CapturedFrameEquivalenceResolver{StorePools::from(database)}},
      equivalence_resolver_{StorePools::from(database)},
      store_13_(StorePools::from(database)),
      store_12_(StorePools::from(database)),
      store_11_(StorePools::from(database)),
      user_context_(StorePools::from(database)),
      store_9_(StorePools::from(database)),
      store_8_(StorePools::from(database)),
      search_(StorePools::from(database)),
      processing_(StorePools::from(database)),
      store_5_(StorePools::from(database)),
      frame_batches_{StorePools::from(database), StorePools::from(database)},
      audio_segments_(StorePools::from(database)),
      store_2_(StorePools::from(database)),
      database_(std::move(database)) {}

// The worker count is thread_count when given, otherwise available_parallelism(); the JobRuntime
// is created before the vault and before anything is moved into the facade.
AppResult<AppInfra> AppInfra::build_from_database(Database database, ProcessorRegistry registry,
                                                  std::optional<std::size_t> thread_count) {
  // On failure the database (closing both pools) and the registry are released on return.
  auto job_runtime = JobRuntime::create(thread_count.value_or(available_parallelism()));
  if (!job_runtime) return job_runtime.error();
  auto vault = SecretVaultHandle::build(database.save_dir, nullptr);
  // The vault is moved into this AppInfra whether or not it was installed here; a later AppInfra
  // leaves the process-wide vault already installed in place.
  install_process_secret_vault_if_absent(vault);
  return AppInfra(std::move(database), std::move(*job_runtime), std::move(registry),
                  std::move(vault));
}

// Default-constructed BrokeredReaderSettings; otherwise identical to the two-argument overload.
asio::awaitable<AppResult<AppInfra>> AppInfra::initialize_read_only(
    std::filesystem::path save_dir) {
  // Named first: the settings are a by-value argument of the awaited coroutine.
  BrokeredReaderSettings settings;
  co_return co_await initialize_read_only(std::move(save_dir), std::move(settings));
}

asio::awaitable<AppResult<AppInfra>> AppInfra::initialize_read_only(
    std::filesystem::path save_dir, BrokeredReaderSettings settings) {
  auto database =
      co_await Database::initialize_brokered_reader(std::move(save_dir), std::move(settings));
  // Returning here skips default_processing_registry(), so a failed open never constructs a
  // registry.
  if (!database) co_return database.error();
  // The default thread count applies; a worker pool failure is co_returned unchanged as this
  // coroutine's error.
  co_return build_from_database(std::move(*database), default_processing_registry());
}

asio::awaitable<AppResult<search::SearchCaptureResponse>> AppInfra::search_capture(
    search::SearchCaptureRequest request) const {
  // Each getter below only awaits one store and passes its AppResult through untouched, adding no
  // error mapping of its own.
  co_return co_await search_.search_capture(std::move(request));
}

asio::awaitable<AppResult<std::optional<Frame>>> AppInfra::get_frame(std::int64_t id) const {
  // Frames are read through the processing store; there is no separate frame store on this path.
  co_return co_await processing_.get_frame(id);
}

asio::awaitable<AppResult<std::optional<AudioSegment>>> AppInfra::get_audio_segment(
    std::int64_t id) const {
  co_return co_await audio_segments_.get(id);
}

asio::awaitable<AppResult<std::unordered_map<std::int64_t, FrameMetadataSnapshot>>>
AppInfra::get_frame_metadata_snapshots(std::vector<std::int64_t> frame_ids) const {
  // The returned map is keyed by frame id.
  co_return co_await processing_.get_frame_metadata_snapshots(std::move(frame_ids));
}

}  // namespace zarvo
