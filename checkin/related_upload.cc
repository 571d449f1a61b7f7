/*
 * Works out the name under which a companion of a vault file is stored, then hands the upload to
 * UploadEngine. SendRelatedFile splits the server path, RelatedUploadTarget picks name and action
 * by kind, and the result travels in a QueuedUpload. Preview and bill-of-materials names are built
 * here, while derived and associated names come from the server. That request goes out before the
 * engine sees the mode flags, so it happens even when the upload is only queued.
 */
#include "checkin/related_upload.h"

#include "checkin/upload_engine.h"
#include "checkout/related_files.h"
#include "core/interfaces.h"
#include "core/vault_path.h"

namespace dovetail {

namespace {

// The name the server gives the related file of `relation`, from the last
// segment of its answer; empty when it names nothing usable, so that the
// upload takes the local file's name.
std::string NameFromServer(SessionState& s, RelatedFileQuery query, std::int32_t relation) {
  std::string path;
  if (ResolveRelatedFile(s, query, relation, &path) != S_OK || !IsPlainVaultPath(path)) return {};
  return SplitAtLastSlash(path).name;
}

}  // namespace

std::string LocalExtension(std::string_view localPath) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is the
  // name.
  std::string_view name = localPath.substr(localPath.find_last_of("/\\") + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string MultiDerivedName(std::string_view name, std::string_view description) {
  if (description.empty()) return std::string(name);
  std::size_t lastBang = name.rfind('!');
  // The marker ends in "!!", so lastBang - 1 drops both marks; at lastBang 0 the subtraction would
  // wrap and take in the whole name.
  std::string_view head =
      lastBang == std::string_view::npos || lastBang == 0 ? "" : name.substr(0, lastBang - 1);
  std::size_t hash = head.rfind('#');
  std::size_t cut;
  // In "x.!!#12^derived^!!.pdf" the head is "x.!!#12^derived^", the "#" is at 4 and the cut at 5,
  // so the description lands between "#" and "12".
  if (hash != std::string_view::npos && hash > 0) {
    cut = hash + 1;
  } else {
    std::size_t bang = head.rfind('!');
    cut = bang == std::string_view::npos ? 0 : bang + 1;
  }
  std::string cleaned;
  for (char c : description) {
    if (std::string_view("!.#^?/\\~%").find(c) == std::string_view::npos) cleaned += c;
  }
  std::string out(name.substr(0, cut));
  out += "~" + cleaned + "~";
  out += name.substr(cut);
  return out;
}

RelatedTarget RelatedUploadTarget(SessionState& s, const std::string& serverFolder,
                                  const std::string& baseName, const std::string& localPath,
                                  std::int32_t relation, const std::string& version,
                                  const std::string& description) {
  std::int32_t kind = RelatedKind(relation);
  std::string extension = LocalExtension(localPath);
  RelatedFileQuery query{serverFolder + baseName, version, extension, "-1", description};
  RelatedTarget target{"", UploadAction::kPreview};
  switch (kind) {
    case PREVIEW_SMALL: target.name = baseName + ".!!^preview-sm^!!.jpg"; break;
    case PREVIEW_LARGE: target.name = baseName + ".!!^preview-lg^!!.jpg"; break;
    case PREVIEW_AGIF: target.name = baseName + ".!!^preview-agif^!!.gif"; break;
    // Passes the bare kind, so flags such as MULTI_DERIVED stay out of the request.
    case DERIVED: target.name = NameFromServer(s, query, DERIVED); break;
    case BOM:
      target.name = baseName + ".!!^bom^!!" + (extension.empty() ? "" : "." + extension);
      break;
    case ASSOCIATED:
      // Associated files are asked for with the dot (".dwg"), derived ones without it ("pdf").
      if (!extension.empty()) query.extension = "." + extension;
      target.name = NameFromServer(s, query, ASSOCIATED);
      break;
    // Markup keeps the base file's name and returns before the description is put in. A relation
    // without a kind would land here too, hence the precondition.
    default:
      return {baseName, UploadAction::kMarkup};
  }
  if ((relation & MULTI_DERIVED) != 0) target.name = MultiDerivedName(target.name, description);
  return target;
}

HRESULT SendRelatedFile(SessionState& s, const CheckinScope& c, const std::string& localPath,
                        const std::string& serverFile, std::int32_t relation,
                        const std::string& version, const std::string& description) {
  if (RelatedKind(relation) == 0) return S_OK;
  FolderAndName base = SplitAtLastSlash(serverFile);
  RelatedTarget target =
      RelatedUploadTarget(s, base.folder, base.name, localPath, relation, version, description);
  QueuedUpload upload;
  upload.serverFolder = base.folder;
  upload.fileName = target.name;
  upload.localPath = localPath;
  upload.action = target.action;
  upload.version = version;
  upload.groupOpen = c.transactions.groupOpen;
  upload.deleteAfterUpload = (relation & DELETE_PREVIEW_ONUPLOAD) != 0;
  HRESULT r = UploadEngine(s, c, upload, s.modeFlags);
  return FAILED(r) ? r : S_OK;  // also when the registration went unanswered
}

}  // namespace dovetail
