/*
 * Writes lines to a file opened through OpenOwnerOnly, both for the dialog's saving and for output
 * mode. Create has to succeed first, and WriteAndClose gives the file up, so writing again needs
 * another Create.
 */
#include "qvrtier/listing_file.h"

#include <cerrno>
#include <cstring>

#include "qfn/owner_only_file.h"
#include "qvrtier/level_search.h"

namespace qvrtier {

bool ListingFile::Create(const std::string& path) {
  file_.reset(qfn::OpenOwnerOnly(path.c_str(), "w"));
  return file_ != nullptr;
}

int ListingFile::WriteAndClose(const std::vector<std::string>& lines) {
  if (!file_) return EBADF;
  int error = 0;
  for (const std::string& line : lines) {
    if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() ||
        std::fputc('\n', file_.get()) == EOF) {
      // Kept at once, as the fclose below may change errno.
      error = errno;
      break;
    }
  }
  // Buffered bytes may be written only now, so a failed close counts too, unless an earlier error
  // is held. release() keeps the Closer from closing the file a second time.
  if (std::fclose(file_.release()) != 0 && error == 0) error = errno;
  return error;
}

int WriteListingOfDirectory(const std::string& path, const std::string& start, std::FILE* errors) {
  ListingFile file;
  // Made before the search, as a level file of that name would then be found empty.
  if (!file.Create(path)) {
    std::fprintf(errors, "Unable to create output file: %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (const int error = file.WriteAndClose(ListBuildLevels(start)); error != 0) {
    std::fprintf(errors, "Unable to write output file: %s: %s\n", path.c_str(),
                 std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace qvrtier
