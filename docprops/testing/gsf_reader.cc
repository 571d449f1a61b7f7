/*
 * Builds, copies and dumps compound files through libgsf and turns them into plain strings and
 * maps that tests can compare. Reading opens a file input, wraps it as a container and walks its
 * storages recursively; writing goes through a file sink, a root and child outputs. Children are
 * closed before their storage, storages before the root and the root before the sink, since
 * closing the root writes out the directory. Functions release the references they obtain, except
 * that OpenCompoundFile hands two to its caller.
 */
#include "docprops/testing/gsf_reader.h"

#include <gsf/gsf.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/files.h"

namespace dovetail::testing {

namespace {

std::string Hex(const guint8* bytes, std::size_t n) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < n; ++i) {
    // Two digits and the terminating zero fit in buf. Leading zeros are kept, so byte 0x0a gives
    // "0a" and 16 bytes give 32 characters.
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    out += buf;
  }
  return out;
}

void Walk(GsfInfile* dir, const std::string& prefix, std::map<std::string, std::string>* out) {
  for (int i = 0; i < gsf_infile_num_children(dir); ++i) {
    GsfInput* child = gsf_infile_child_by_index(dir, i);
    if (child == nullptr) continue;
    std::string path = prefix + gsf_infile_name_by_index(dir, i);
    // libgsf answers -1 for a stream and 0 or more for a storage, so an empty storage is still
    // listed as a storage.
    if (gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      guint8 clsid[16] = {};
      gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child), clsid);
      GDateTime* modified = gsf_input_get_modtime(child);
      // The time is borrowed from child, while the formatted text is owned and freed below.
      // Without a time the entry ends in the space after the class identifier.
      gchar* time = modified == nullptr ? nullptr : g_date_time_format(modified, "%F %T");
      (*out)[path] = "storage " + Hex(clsid, sizeof clsid) + " " + (time ? time : "");
      g_free(time);
      Walk(GSF_INFILE(child), path + "/", out);
    } else {
      gsf_off_t size = gsf_input_size(child);
      std::string data(static_cast<std::size_t>(size), '\0');
      // A zero-length stream skips the read and stays in the map as an empty string.
      if (size > 0) gsf_input_read(child, data.size(), reinterpret_cast<guint8*>(data.data()));
      (*out)[path] = data;
    }
    g_object_unref(child);
  }
}

// Both results belong to the caller. When the file opens but is not a compound file, null comes
// back with *input set, so callers release the input separately from the root.
GsfInfile* OpenCompoundFile(const std::string& path, GsfInput** input) {
  *input = gsf_input_stdio_new(path.c_str(), nullptr);
  if (*input == nullptr) return nullptr;
  return gsf_infile_msole_new(*input, nullptr);
}

// A file without this stream adds nothing to meta. A read error is freed and dropped, so it shows
// only in what meta lacks.
void ReadSet(GsfInfile* root, const char* name, GsfDocMetaData* meta) {
  GsfInput* stream = gsf_infile_child_by_name(root, name);
  if (stream == nullptr) return;
  GError* error = gsf_doc_meta_data_read_from_msole(meta, stream);
  if (error != nullptr) g_error_free(error);
  g_object_unref(stream);
}

}  // namespace

std::map<std::string, std::string> CompoundFileContents(const std::string& path) {
  std::map<std::string, std::string> out;
  GsfInput* input = nullptr;
  GsfInfile* root = OpenCompoundFile(path, &input);
  if (root != nullptr) {
    guint8 clsid[16] = {};
    gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(root), clsid);
    out[""] = "storage " + Hex(clsid, sizeof clsid);
    Walk(root, "", &out);
    g_object_unref(root);
  }
  if (input != nullptr) g_object_unref(input);
  return out;
}

std::map<std::string, std::string> LibraryProperties(const std::string& path) {
  std::map<std::string, std::string> out;
  GsfInput* input = nullptr;
  GsfInfile* root = OpenCompoundFile(path, &input);
  if (root != nullptr) {
    GsfDocMetaData* meta = gsf_doc_meta_data_new();
    // The octal escape ends after three digits. A hex escape would run on into the "D" of the
    // second name, which is itself a hex digit.
    ReadSet(root, "\005SummaryInformation", meta);
    ReadSet(root, "\005DocumentSummaryInformation", meta);
    // The callback captures nothing, as a C function pointer requires, so the map travels through
    // the user pointer.
    gsf_doc_meta_data_foreach(
        meta,
        [](gpointer, gpointer value, gpointer user) {
          auto* prop = static_cast<GsfDocProp*>(value);
          const GValue* v = gsf_doc_prop_get_val(prop);
          auto& found = *static_cast<std::map<std::string, std::string>*>(user);
          // Text is taken directly because g_strdup_value_contents would put it in quotes and
          // escape it; a number such as 3 comes out of that call as a plain "3".
          if (G_VALUE_HOLDS_STRING(v)) {
            found[gsf_doc_prop_get_name(prop)] = g_value_get_string(v);
            return;
          }
          gchar* text = g_strdup_value_contents(v);
          found[gsf_doc_prop_get_name(prop)] = text;
          g_free(text);
        },
        &out);
    g_object_unref(meta);
    g_object_unref(root);
  }
  if (input != nullptr) g_object_unref(input);
  return out;
}

bool WriteCompoundFile(const std::string& path, const std::map<std::string, std::string>& streams) {
  GsfOutput* sink = gsf_output_stdio_new(path.c_str(), nullptr);
  if (sink == nullptr) return false;
  GsfOutfile* root = gsf_outfile_msole_new(sink);
  std::map<std::string, GsfOutput*> storages;
  for (const auto& [name, data] : streams) {
    GsfOutfile* parent = root;
    std::string leaf = name;
    // Only the first slash splits: "S/a" becomes stream "a" in storage "S", and a name without a
    // slash goes into the root.
    if (std::size_t slash = name.find('/'); slash != std::string::npos) {
      // The lookup makes a null entry on first use, so "S/a" and "S/b" share one storage, which
      // stays open until the streams are written.
      GsfOutput*& storage = storages[name.substr(0, slash)];
      if (storage == nullptr) {
        storage = gsf_outfile_new_child(root, name.substr(0, slash).c_str(), TRUE);
        const guint8 clsid[16] = {0x11, 0x22, 0x33, 0x44, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(storage), clsid);
        GDateTime* modified = g_date_time_new_utc(2020, 5, 6, 7, 8, 9);
        gsf_output_set_modtime(storage, modified);
        // The storage keeps its own reference to the time, so this one can go.
        g_date_time_unref(modified);
      }
      parent = GSF_OUTFILE(storage);
      leaf = name.substr(slash + 1);
    }
    GsfOutput* child = gsf_outfile_new_child(parent, leaf.c_str(), FALSE);
    gsf_output_write(child, data.size(), reinterpret_cast<const guint8*>(data.data()));
    gsf_output_close(child);
    g_object_unref(child);
  }
  for (auto& [name, storage] : storages) {
    gsf_output_close(storage);
    g_object_unref(storage);
  }
  bool ok = gsf_output_close(GSF_OUTPUT(root));
  g_object_unref(root);
  // Closed here only if closing the root has not already done it. The call stands before && so
  // that it runs even after a failure.
  if (!gsf_output_is_closed(sink)) ok = gsf_output_close(sink) && ok;
  g_object_unref(sink);
  return ok;
}

namespace {

// Used for the root and for storages, not for streams. A source without a modification time counts
// as success.
bool CopyAttributes(GsfInput* from, GsfOutput* to) {
  guint8 clsid[16] = {};
  gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(from), clsid);
  gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(to), clsid);
  GDateTime* modified = gsf_input_get_modtime(from);
  return modified == nullptr || gsf_output_set_modtime(to, modified);
}

bool WriteNewStream(GsfOutfile* out, const std::string& name, const std::string& data) {
  GsfOutput* stream = gsf_outfile_new_child(out, name.c_str(), FALSE);
  bool ok = gsf_output_write(stream, data.size(), reinterpret_cast<const guint8*>(data.data()));
  // Closing runs even after a failed write, and either failure makes the result false.
  ok = gsf_output_close(stream) && ok;
  g_object_unref(stream);
  return ok;
}

// Replaced streams keep their place; missing ones are added after the rest.
bool CopyTree(GsfInfile* in, GsfOutfile* out, const std::map<std::string, std::string>* replace) {
  bool ok = true;
  // Starts as the full set of replacements and loses each name met in `in`. With streams A and B
  // in the file and B and C in `replace`, A is copied, B gets its new bytes in place and C is left
  // to be added.
  std::map<std::string, std::string> missing = replace != nullptr ? *replace
                                                                  : std::map<std::string, std::string>();
  for (int i = 0; ok && i < gsf_infile_num_children(in); ++i) {
    const char* name = gsf_infile_name_by_index(in, i);
    // Storages count as met too: one whose name is in `replace` is copied as it is, and no stream
    // of that name is added.
    missing.erase(name);
    GsfInput* child = gsf_infile_child_by_index(in, i);
    bool storage = gsf_infile_num_children(GSF_INFILE(child)) >= 0;
    GsfOutput* copy = gsf_outfile_new_child(out, name, storage);
    if (storage) {
      // Null keeps replacements to the root level: the key "Stream" does not touch
      // "Storage/Stream".
      ok = CopyAttributes(child, copy) && CopyTree(GSF_INFILE(child), GSF_OUTFILE(copy), nullptr);
    } else if (replace != nullptr && replace->count(name) != 0) {
      const std::string& data = replace->at(name);
      ok = gsf_output_write(copy, data.size(), reinterpret_cast<const guint8*>(data.data()));
    } else {
      ok = gsf_input_copy(child, copy);
    }
    ok = gsf_output_close(copy) && ok;
    g_object_unref(copy);
    g_object_unref(child);
  }
  for (const auto& [name, data] : missing) ok = ok && WriteNewStream(out, name, data);
  return ok;
}

}  // namespace

bool CopyCompoundFile(const std::string& from, const std::string& to,
                      const std::map<std::string, std::string>& replacements) {
  GsfInput* input = gsf_input_stdio_new(from.c_str(), nullptr);
  // Returns before the sink is made, so a source that cannot be opened leaves `to` untouched.
  if (input == nullptr) return false;
  GsfInfile* in = gsf_infile_msole_new(input, nullptr);
  GsfOutput* sink = gsf_output_stdio_new(to.c_str(), nullptr);
  bool ok = in != nullptr && sink != nullptr;
  if (ok) {
    GsfOutfile* out = gsf_outfile_msole_new(sink);
    ok = CopyAttributes(GSF_INPUT(in), GSF_OUTPUT(out)) && CopyTree(in, out, &replacements);
    ok = gsf_output_close(GSF_OUTPUT(out)) && ok;
    g_object_unref(out);
  }
  if (sink != nullptr) {
    if (!gsf_output_is_closed(sink)) ok = gsf_output_close(sink) && ok;
    g_object_unref(sink);
  }
  if (in != nullptr) g_object_unref(in);
  g_object_unref(input);
  return ok;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  return data.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  // Replaces existing content. The temporary stream closes at the end of the statement, so the
  // bytes can be read back right after.
  std::ofstream(path, std::ios::binary) << data;
}

std::string NewTempFolder() {
  std::string pattern = TempFolder() + "/docprops-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's inside pattern, so the same string is the result.
  return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

std::string TestData(const std::string& name) { return std::string(DOCPROPS_TESTDATA) + "/" + name; }

}  // namespace dovetail::testing
