// The wait vector of the socket transports.
#pragma once

#include "qtr/driver.h"

const QTR1_wvt_t* QTRB_SelectWait();
