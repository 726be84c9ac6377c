#include "core/parallel.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Where the slices of a parallel loop run.
//
// The OpenMP runtime keeps one pool of worker threads for every thread that
// ever opens a parallel region, for as long as that thread lives: a program
// whose Python threads each compute once would end with a pool per thread,
// and the runtime ends the whole process when it cannot create a worker. So
// only two threads ever open regions here: the first thread to run a split
// loop (the owner, usually the interpreter's main thread), and one helper
// thread started on first need, to which every other thread hands its
// slices. A thread that finds the helper busy, or a process where no team
// can be started, runs the slices itself, in order.

namespace {

using tesmo_internal::SliceFn;

// The slices on an OpenMP team led by the calling thread; a team smaller
// than asked for runs several slices per thread.
void run_region(int slices, SliceFn fn, void* context) {
#pragma omp parallel num_threads(slices)
  {
    const int threads = omp_get_num_threads();
    for (int t = omp_get_thread_num(); t < slices; t += threads) fn(context, t);
  }
}

void run_here(int slices, SliceFn fn, void* context) {
  for (int t = 0; t < slices; ++t) fn(context, t);
}

// A forked child has only the thread that forked: the workers of its
// parent's teams are gone, and the runtime would wait for them for ever. Such
// a child runs every loop on the calling thread.
std::atomic<bool> team_started{false};
std::atomic<bool> team_lost{false};

void after_fork_in_child() {
  if (team_started.load(std::memory_order_relaxed)) team_lost.store(true, std::memory_order_relaxed);
}

// Called before a team first starts: from then on a forked child knows.
void note_team_start() {
  static const bool watching = pthread_atfork(nullptr, nullptr, after_fork_in_child) == 0;
  (void)watching;
  team_started.store(true, std::memory_order_relaxed);
}

// Whether `count` more threads can live at once now, shown by starting them
// (they wait until all are made, then end). The runtime cannot fail softly
// when the system refuses a worker, so no team starts before this succeeds.
// After a refusal no thread is tried for a second, so a process at its
// thread or memory limit does not pay for the attempt in every loop.
std::atomic<int64_t> retry_after_ms{0};

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

void* wait_at_gate(void* p) {
  Gate& g = *static_cast<Gate*>(p);
  std::unique_lock<std::mutex> lock(g.mutex);
  g.opened.wait(lock, [&g] { return g.open; });
  return nullptr;
}

bool threads_can_start(int count) {
  if (now_ms() < retry_after_ms.load(std::memory_order_relaxed)) return false;
  constexpr int kMaxProbe = 1024;
  pthread_t threads[kMaxProbe];
  Gate gate;
  int started = 0;
  if (count <= kMaxProbe)
    while (started < count && pthread_create(&threads[started], nullptr, wait_at_gate, &gate) == 0)
      ++started;
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
  }
  gate.opened.notify_all();
  for (int i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
  if (started == count) return true;
  retry_after_ms.store(now_ms() + 1000, std::memory_order_relaxed);
  return false;
}

// The owner: the one thread besides the helper that leads its own team. A
// thread's token gives the place up when the thread ends (the runtime then
// ends that thread's workers too), so a later thread can take it.
struct OwnerToken {
  ~OwnerToken();
};

std::atomic<const OwnerToken*> owner{nullptr};

OwnerToken::~OwnerToken() {
  const OwnerToken* self = this;
  owner.compare_exchange_strong(self, nullptr);
}

bool leads_own_team(int slices) {
  thread_local OwnerToken token;
  const OwnerToken* current = owner.load(std::memory_order_acquire);
  if (current == &token) return true;
  if (current != nullptr || !threads_can_start(slices - 1)) return false;
  if (!owner.compare_exchange_strong(current, &token)) return false;
  note_team_start();
  return true;
}

// The helper thread that runs the slices of every other thread, one loop at a
// time, on its own team.
class Helper {
 public:
  // False when the helper is busy with another thread's loop or cannot be
  // started; the caller then runs the slices itself.
  bool run(int slices, SliceFn fn, void* context) {
    std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
    if (!busy.owns_lock() || !(started_ || start(slices))) return false;
    Job job{slices, fn, context};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
    }
    posted_.notify_one();
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return job_ == nullptr; });
    return true;
  }

 private:
  struct Job {
    int slices;
    SliceFn fn;
    void* context;
  };

  // The helper and its team's workers must all be possible before any starts.
  bool start(int slices) {
    pthread_t thread;
    if (!threads_can_start(slices)) return false;
    if (pthread_create(&thread, nullptr, &Helper::main, this) != 0) return false;
    pthread_detach(thread);
    note_team_start();
    started_ = true;
    return true;
  }

  static void* main(void* self) {
    static_cast<Helper*>(self)->serve();
    return nullptr;
  }

  [[noreturn]] void serve() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      posted_.wait(lock, [this] { return job_ != nullptr; });
      const Job job = *job_;
      lock.unlock();
      run_region(job.slices, job.fn, job.context);
      lock.lock();
      job_ = nullptr;
      lock.unlock();
      finished_.notify_one();
    }
  }

  std::mutex busy_;  // held by the thread whose loop the helper runs
  std::mutex mutex_;
  std::condition_variable posted_, finished_;
  const Job* job_ = nullptr;
  bool started_ = false;
};

// Never destroyed: the helper thread may still wait on it while the process
// exits.
Helper& helper() {
  static Helper* h = new Helper();
  return *h;
}

}  // namespace

namespace tesmo_internal {

void run_slices(int slices, SliceFn fn, void* context) {
  if (team_lost.load(std::memory_order_relaxed)) return run_here(slices, fn, context);
  if (leads_own_team(slices)) return run_region(slices, fn, context);
  if (!helper().run(slices, fn, context)) run_here(slices, fn, context);
}

}  // namespace tesmo_internal
