// Byte sizes as the settings dialog and the Manage view write them: steps of 1024, one decimal
// for KB and MB, two for GB, whole bytes below 1 KB.
const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

export function byteSizeText(bytes) {
  const size = Number(bytes) || 0;
  if (size < KB) return `${size} B`;
  if (size < MB) return `${(size / KB).toFixed(1)} KB`;
  if (size < GB) return `${(size / MB).toFixed(1)} MB`;
  return `${(size / GB).toFixed(2)} GB`;
}

// The byte sizes of the details panel and its uninstall dialog: bytes, then KB, then MB with no
// larger step, so 3 GiB reads 3072.0 MB.

export function detailsSizeText(bytes) {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
  return `${(bytes / MB).toFixed(1)} MB`;
}
