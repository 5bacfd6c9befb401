// The byte sizes of the details panel and its uninstall dialog: bytes, then KB, then MB with no
// larger step, so 3 GiB reads 3072.0 MB.
const KIB = 1024;
const MIB = 1024 * 1024;

export function detailsSizeText(bytes) {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${(bytes / KIB).toFixed(1)} KB`;
  return `${(bytes / MIB).toFixed(1)} MB`;
}
