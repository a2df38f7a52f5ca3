// Costs of the threads layer's hot paths, each against the same call on plain pthreads:
// an uncontended mutex, a signal without waiters, a key read, and a thread's whole life.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qth/pthread.h"

namespace {

void Layer_MutexLockUnlock(benchmark::State& state) {
  qth::pthread_mutex_t mutex = nullptr;
  qth::pthread_mutex_init(&mutex, nullptr);
  for (auto _ : state)
    if (!qbench::Require(
            state, qth::pthread_mutex_lock(&mutex) == 0 && qth::pthread_mutex_unlock(&mutex) == 0,
            "the mutex failed"))
      break;
  qth::pthread_mutex_destroy(&mutex);
}
BENCHMARK(Layer_MutexLockUnlock);

void Plain_MutexLockUnlock(benchmark::State& state) {
  ::pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  for (auto _ : state)
    if (!qbench::Require(state,
                         ::pthread_mutex_lock(&mutex) == 0 && ::pthread_mutex_unlock(&mutex) == 0,
                         "the mutex failed"))
      break;
  ::pthread_mutex_destroy(&mutex);
}
BENCHMARK(Plain_MutexLockUnlock);

void Layer_SignalWithoutWaiters(benchmark::State& state) {
  qth::pthread_cond_t condition = 0;
  qth::pthread_cond_init(&condition, nullptr);
  for (auto _ : state)
    if (!qbench::Require(state, qth::pthread_cond_signal(&condition) == 0, "the signal failed"))
      break;
  qth::pthread_cond_destroy(&condition);
}
BENCHMARK(Layer_SignalWithoutWaiters);

void Plain_SignalWithoutWaiters(benchmark::State& state) {
  ::pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
  for (auto _ : state)
    if (!qbench::Require(state, ::pthread_cond_signal(&condition) == 0, "the signal failed")) break;
  ::pthread_cond_destroy(&condition);
}
BENCHMARK(Plain_SignalWithoutWaiters);

void Layer_GetSpecific(benchmark::State& state) {
  qth::pthread_key_t key = 0;
  qth::pthread_key_create(&key, nullptr);
  qth::pthread_setspecific(key, &key);
  for (auto _ : state)
    if (!qbench::Require(state, qth::pthread_getspecific_6201(key) == &key,
                         "the key lost its value"))
      break;
}
BENCHMARK(Layer_GetSpecific);

void Plain_GetSpecific(benchmark::State& state) {
  ::pthread_key_t key;
  ::pthread_key_create(&key, nullptr);
  ::pthread_setspecific(key, &key);
  for (auto _ : state)
    if (!qbench::Require(state, ::pthread_getspecific(key) == &key, "the key lost its value"))
      break;
  ::pthread_key_delete(key);
}
BENCHMARK(Plain_GetSpecific);

void* Nothing(void*) { return nullptr; }

void Layer_CreateJoinDetach(benchmark::State& state) {
  for (auto _ : state) {
    qth::pthread_t thread = 0;
    if (!qbench::Require(state,
                         qth::pthread_create(&thread, nullptr, Nothing, nullptr) == 0 &&
                             qth::pthread_join(thread, nullptr) == 0 &&
                             qth::pthread_detach(&thread) == 0,
                         "the thread's life failed"))
      break;
  }
}
BENCHMARK(Layer_CreateJoinDetach);

// A joined thread needs no detach on plain pthreads: create and join is the whole life.
void Plain_CreateJoinDetach(benchmark::State& state) {
  for (auto _ : state) {
    ::pthread_t thread;
    if (!qbench::Require(state,
                         ::pthread_create(&thread, nullptr, Nothing, nullptr) == 0 &&
                             ::pthread_join(thread, nullptr) == 0,
                         "the thread's life failed"))
      break;
  }
}
BENCHMARK(Plain_CreateJoinDetach);

}  // namespace

QBENCH_MAIN_PINNED_TOO({{"time per call: threads layer / plain pthreads", "Layer_MutexLockUnlock",
                         "Plain_MutexLockUnlock"},
                        {"time per call: threads layer / plain pthreads",
                         "Layer_SignalWithoutWaiters", "Plain_SignalWithoutWaiters"},
                        {"time per call: threads layer / plain pthreads", "Layer_GetSpecific",
                         "Plain_GetSpecific"},
                        {"time per call: threads layer / plain pthreads", "Layer_CreateJoinDetach",
                         "Plain_CreateJoinDetach"}})
