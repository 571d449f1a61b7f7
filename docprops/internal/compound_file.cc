#include "docprops/internal/compound_file.h"

#include <fcntl.h>
#include <gsf/gsf.h>
#include <unistd.h>

#include <set>

#include "docprops/internal/compound_file_check.h"
#include "docprops/storage_errors.h"

namespace dovetail {

namespace {

// The name the library gives the files it reads and writes (its messages only).
constexpr char kDocumentName[] = "document";
constexpr std::size_t kClassIdBytes = 16;
// Streams are copied, and the files read and written, in pieces of this size:
// small pieces cost a system call per few kilobytes on large documents.
constexpr std::size_t kCopyBytes = 1 << 20;

// Copies what a storage's entry records besides its children: the class
// identifier and the modification time. (The library keeps no creation time.)
bool CopyStorageAttributes(GsfInput* from, GsfOutput* to) {
  guint8 clsid[kClassIdBytes] = {};
  if (!gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(from), clsid) ||
      !gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(to), clsid)) {
    return false;
  }
  GDateTime* modified = gsf_input_get_modtime(from);
  return modified == nullptr || gsf_output_set_modtime(to, modified);
}

// Copies the rest of `from` into `to` in large pieces.
bool CopyStreamBytes(GsfInput* from, GsfOutput* to) {
  std::unique_ptr<guint8[]> buffer(new guint8[kCopyBytes]);
  for (;;) {
    gsf_off_t left = gsf_input_remaining(from);
    if (left <= 0) return left == 0;
    std::size_t piece = left < static_cast<gsf_off_t>(kCopyBytes) ? static_cast<std::size_t>(left)
                                                                  : kCopyBytes;
    if (gsf_input_read(from, piece, buffer.get()) == nullptr ||
        !gsf_output_write(to, piece, buffer.get())) {
      return false;
    }
  }
}

bool WriteStream(GsfOutfile* parent, const char* name, const std::string& data) {
  GsfOutput* stream = gsf_outfile_new_child(parent, name, FALSE);
  if (stream == nullptr) return false;
  bool ok = data.empty() ||
            gsf_output_write(stream, data.size(), reinterpret_cast<const guint8*>(data.data()));
  ok = gsf_output_close(stream) && ok;
  g_object_unref(stream);
  return ok;
}

// Copies the children of `in` into `out`; streams named in `replacements`
// (null below the root) are written with the given bytes instead.
bool CopyChildren(GsfInfile* in, GsfOutfile* out,
                  const std::map<std::string, std::string>* replacements) {
  int count = gsf_infile_num_children(in);
  std::set<std::string> seen;
  for (int i = 0; i < count; ++i) {
    const char* name = gsf_infile_name_by_index(in, i);
    GsfInput* child = gsf_infile_child_by_index(in, i);
    if (name == nullptr || child == nullptr) {
      if (child != nullptr) g_object_unref(child);
      return false;
    }
    seen.insert(name);
    bool ok;
    if (gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      GsfOutput* storage = gsf_outfile_new_child(out, name, TRUE);
      ok = storage != nullptr && CopyStorageAttributes(child, storage) &&
           CopyChildren(GSF_INFILE(child), GSF_OUTFILE(storage), nullptr);
      if (storage != nullptr) {
        ok = gsf_output_close(storage) && ok;
        g_object_unref(storage);
      }
    } else if (replacements != nullptr && replacements->count(name) != 0) {
      ok = WriteStream(out, name, replacements->at(name));
    } else {
      GsfOutput* stream = gsf_outfile_new_child(out, name, FALSE);
      ok = stream != nullptr && CopyStreamBytes(child, stream);
      if (stream != nullptr) {
        ok = gsf_output_close(stream) && ok;
        g_object_unref(stream);
      }
    }
    g_object_unref(child);
    if (!ok) return false;
  }
  if (replacements == nullptr) return true;
  for (const auto& [name, data] : *replacements) {
    if (seen.count(name) == 0 && !WriteStream(out, name.c_str(), data)) return false;
  }
  return true;
}

}  // namespace

struct CompoundFile::Handles {
  GsfInput* input = nullptr;
  GsfInfile* root = nullptr;
  ~Handles() {
    if (root != nullptr) g_object_unref(root);
    if (input != nullptr) g_object_unref(input);
  }
};

CompoundFile::CompoundFile(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
CompoundFile::~CompoundFile() = default;

HRESULT CompoundFile::Open(int fd, std::unique_ptr<CompoundFile>* out) {
  out->reset();
  HRESULT hr = CheckCompoundFile(fd);
  if (FAILED(hr)) return hr;
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  std::FILE* file = copy < 0 ? nullptr : ::fdopen(copy, "rb");
  if (file == nullptr) {
    if (copy >= 0) ::close(copy);
    return STG_E_READFAULT;
  }
  std::setvbuf(file, nullptr, _IOFBF, kCopyBytes);
  auto handles = std::make_unique<Handles>();
  handles->input = gsf_input_stdio_new_FILE(kDocumentName, file, FALSE);
  if (handles->input == nullptr) {
    std::fclose(file);
    return STG_E_READFAULT;
  }
  GError* error = nullptr;
  handles->root = gsf_infile_msole_new(handles->input, &error);
  if (error != nullptr) g_error_free(error);
  if (handles->root == nullptr) return STG_E_DOCFILECORRUPT;
  out->reset(new CompoundFile(std::move(handles)));
  return S_OK;
}

HRESULT CompoundFile::ReadStream(const std::string& name, std::size_t maxBytes,
                                 std::string* data) const {
  data->clear();
  GsfInput* child = gsf_infile_child_by_name(handles_->root, name.c_str());
  if (child == nullptr) return S_FALSE;
  HRESULT hr = S_OK;
  gsf_off_t size = gsf_input_size(child);
  if (gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
    // A set kept in a storage of its name: a form this reader does not read,
    // and one a new stream of the same name cannot replace.
    hr = STG_E_INVALIDHEADER;
  } else if (size < 0 || static_cast<std::uint64_t>(size) > maxBytes) {
    hr = STG_E_INSUFFICIENTMEMORY;
  } else if (size > 0) {
    data->resize(static_cast<std::size_t>(size));
    if (gsf_input_read(child, data->size(), reinterpret_cast<guint8*>(data->data())) == nullptr) {
      data->clear();
      hr = STG_E_READFAULT;
    }
  }
  g_object_unref(child);
  return hr;
}

HRESULT CompoundFile::WriteCopy(std::FILE* sink,
                                const std::map<std::string, std::string>& replacements) const {
  std::setvbuf(sink, nullptr, _IOFBF, kCopyBytes);
  GsfOutput* output = gsf_output_stdio_new_FILE(kDocumentName, sink, TRUE);
  if (output == nullptr) return STG_E_WRITEFAULT;
  GsfOutfile* root = gsf_outfile_msole_new(output);
  bool ok = root != nullptr && CopyStorageAttributes(GSF_INPUT(handles_->root), GSF_OUTPUT(root)) &&
            CopyChildren(handles_->root, root, &replacements);
  if (root != nullptr) {
    ok = gsf_output_close(GSF_OUTPUT(root)) && ok;
    g_object_unref(root);
  }
  // Closing the compound file closes its sink as well.
  if (!gsf_output_is_closed(output)) ok = gsf_output_close(output) && ok;
  g_object_unref(output);
  return ok ? S_OK : STG_E_WRITEFAULT;
}

}  // namespace dovetail
