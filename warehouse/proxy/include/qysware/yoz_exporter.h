// The exporter of export requests in notification e-mail mode: the rows leave as one
// notification mail (schema, customer and data parts) to QYS_YOZEMAILADDRESS through
// QYS_SMTPSERVER, sent in the name of QYS_YOZCUSTOMERID; the request's route is ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qys/email.h"
#include "qys/schema.h"

inline constexpr JQXCode JQX_NoCustomerId = 78;

class JQYOZEMailExporter : public JQEMailExporter {
 public:
  explicit JQYOZEMailExporter(JQExporterParameters* parameters);

  // 0 with the server and originator from the settings, or 78 without a customer id.
  JQXCode extractRouteParameters(const uint8_t* request, size_t length) override;
  // The target comes from the settings only.
  JQXCode specifyTarget(const char*, const char* const*, int, const char*, const char*, const char*,
                        bool) {
    return 0;
  }
};

// The column edit list of qysyoz.col that selects the columns of notification mails, or
// null; set once before the mailer task starts and only read afterwards.
ColumnEditList* TheYOZColumnEditList();
void SetYOZColumnEditList(ColumnEditList* list);
