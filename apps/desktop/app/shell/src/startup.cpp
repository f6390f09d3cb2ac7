/*
 * Runs the context builder on a thread with a chosen stack size and passes its result back through
 * a job record on the caller's stack. Joining before that record is read keeps it alive for the
 * thread and makes a lock unnecessary.
 */
#include "orvanti_tessel_lib/shell/startup.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

namespace orvanti_tessel_lib::shell {

namespace {

struct Job {
  AssetStore assets;
  std::optional<AppContext> context;
  std::string failure;
};

void* build(void* job_pointer) {
  auto& job = *static_cast<Job*>(job_pointer);
  // Linux limits thread names to 15 characters; this one has 14.
  pthread_setname_np(pthread_self(), "tessel-context");
  // An exception leaving a thread's entry function would end the process, so it is kept as text
  // for the caller.
  try {
    job.context = build_context(job.assets);
  } catch (const std::exception& e) {
    job.failure = e.what();
  } catch (...) {
    job.failure = "erreur inattendue";
  }
  return nullptr;
}

}  // namespace

std::expected<AppContext, StartupFailure> build_context_on_startup_thread(AssetStore assets, std::size_t stack_size) {
  Job job{assets, std::nullopt, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, build, &job);
  pthread_attr_destroy(&attributes);
  // The pthread calls return their error number instead of setting errno, so it goes straight to
  // strerror.
  if (error != 0) {
    return std::unexpected(
        StartupFailure{StartupFailure::Kind::thread_not_created,
                       std::string("unable to create thread with 8MiB stack: ") + std::strerror(error)});
  }
  pthread_join(thread, nullptr);
  if (!job.context) return std::unexpected(StartupFailure{StartupFailure::Kind::context_failed, job.failure});
  return std::move(*job.context);
}

}  // namespace orvanti_tessel_lib::shell
