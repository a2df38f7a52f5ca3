// The basic-services library: include everything.
#pragma once

#include "qfn/acf1.h"
#include "qfn/anc1.h"
#include "qfn/bss1.h"
#include "qfn/crf1.h"
#include "qfn/csv1.h"
#include "qfn/path.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qfn/res1.h"
#include "qfn/safety.h"
#include "qfn/thb1.h"
#include "qfn/xml1.h"
