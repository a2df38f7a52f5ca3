// The mutex block behind a pthread_mutex_t.
//
// The system mutex is recursive (the owner may lock again and must unlock as
// often), checks its owner on unlock, and is robust: when its owner ends
// without unlocking it, the next locker gets it instead of blocking for good.
#pragma once

#include <pthread.h>

namespace qth {

struct QTHT_MCB {
  char eye_catcher[8];  // "QTHT_MCB", no terminator; nothing checks it
  ::pthread_mutex_t mutex;
};

}  // namespace qth
