// Costs of the threads layer's hot paths: an uncontended mutex, a signal
// without waiters, a key read, and a thread's whole life.
#include <benchmark/benchmark.h>

#include "qth/pthread.h"

namespace {

void MutexLockUnlock(benchmark::State& state) {
  qth::pthread_mutex_t mutex = nullptr;
  qth::pthread_mutex_init(&mutex, nullptr);
  for (auto _ : state) {
    qth::pthread_mutex_lock(&mutex);
    qth::pthread_mutex_unlock(&mutex);
  }
  qth::pthread_mutex_destroy(&mutex);
}
BENCHMARK(MutexLockUnlock);

void SignalWithoutWaiters(benchmark::State& state) {
  qth::pthread_cond_t condition = 0;
  qth::pthread_cond_init(&condition, nullptr);
  for (auto _ : state) qth::pthread_cond_signal(&condition);
  qth::pthread_cond_destroy(&condition);
}
BENCHMARK(SignalWithoutWaiters);

void GetSpecific(benchmark::State& state) {
  qth::pthread_key_t key = 0;
  qth::pthread_key_create(&key, nullptr);
  qth::pthread_setspecific(key, &key);
  for (auto _ : state) benchmark::DoNotOptimize(qth::pthread_getspecific_6201(key));
}
BENCHMARK(GetSpecific);

void* Nothing(void*) { return nullptr; }

void CreateJoinDetach(benchmark::State& state) {
  for (auto _ : state) {
    qth::pthread_t thread = 0;
    qth::pthread_create(&thread, nullptr, Nothing, nullptr);
    qth::pthread_join(thread, nullptr);
    qth::pthread_detach(&thread);
  }
}
BENCHMARK(CreateJoinDetach);

}  // namespace

BENCHMARK_MAIN();
