import { formatRows, largestRows, vendorRows } from '../logic/diskUsageBars.js';
import { vendorPluginsText } from '../logic/messages.js';

const FORMAT_COLOURS = {
  AU: { chip: 'bg-purple-100 text-purple-800', bar: 'bg-purple-500' },
  VST: { chip: 'bg-orange-100 text-orange-800', bar: 'bg-orange-500' },
};
const OTHER_FORMAT = { chip: 'bg-cyan-100 text-cyan-800', bar: 'bg-cyan-500' };
const coloursOf = (format) => FORMAT_COLOURS[format] ?? OTHER_FORMAT;

function FormatChip({ format }) {
  return (
    <span className={`inline-block w-14 shrink-0 rounded-full px-2 py-0.5 text-center text-xs font-semibold ${coloursOf(format).chip}`}>
      {format}
    </span>
  );
}

function Bar({ percent, className, place = 'flex-1' }) {
  return (
    <div className={`h-2 min-w-0 overflow-hidden rounded-full bg-gray-100 ${place}`} data-testid="bar">
      <div className={`h-full rounded-full ${className}`} style={{ width: `${percent}%` }} data-percent={percent.toFixed(1)} />
    </div>
  );
}

// Each card fits its rows to its own width (a container), which the window and the Manage
// view's columns leave it.
function Card({ title, testId, children }) {
  return (
    <section className="@container mb-5 rounded-xl border border-[var(--border-light)] p-5" data-testid={testId}>
      <h2 className="mb-4 font-semibold text-[var(--text-dark)]">{title}</h2>
      <div className="space-y-3">{children}</div>
    </section>
  );
}

// The disk-usage report as loaded at start-up: by format, by vendor, and the largest plug-ins.
export default function DiskUsagePane({ diskUsage, sizeText }) {
  if (!diskUsage) return null;
  return (
    <div>
      <h1 className="text-2xl font-semibold text-[var(--text-dark)]">Disk Usage</h1>
      <p className="mb-6 mt-1 text-sm text-[var(--text-muted)]">
        Total: <strong className="text-[var(--text-dark)]" data-testid="disk-total">{sizeText(diskUsage.total_size)}</strong>
      </p>

      <Card title="By Format" testId="disk-by-format">
        {formatRows(diskUsage).map((row) => (
          <div key={row.format} className="flex items-center gap-3" data-testid="format-row">
            <FormatChip format={row.format} />
            <Bar percent={row.percent} className={coloursOf(row.format).bar} />
            <span className="w-24 shrink-0 text-right text-sm tabular-nums text-[var(--text-dark)]">{sizeText(row.size)}</span>
          </div>
        ))}
      </Card>

      {/* A narrow card gives each vendor two lines: name, size and count, then the bar. */}
      <Card title="By Vendor (Top 10)" testId="disk-by-vendor">
        {vendorRows(diskUsage).map((vendor, index) => (
          <div
            key={`${index}-${vendor.vendor}`}
            className="grid grid-cols-[minmax(0,1fr)_auto_auto] items-center gap-x-3 gap-y-1.5 @md:grid-cols-[10rem_minmax(0,1fr)_6rem_6rem]"
            data-testid="vendor-row"
          >
            <span className="truncate text-sm text-[var(--text-dark)]" title={vendor.vendor}>{vendor.vendor}</span>
            <Bar percent={vendor.percent} className="bg-blue-500" place="col-span-3 row-start-2 @md:col-span-1 @md:col-start-2 @md:row-start-1" />
            <span className="text-right text-sm whitespace-nowrap tabular-nums text-[var(--text-dark)]">{sizeText(vendor.size)}</span>
            <span className="text-right text-xs whitespace-nowrap text-[var(--text-muted)]">{vendorPluginsText(vendor.count)}</span>
          </div>
        ))}
      </Card>

      <Card title="Largest Plugins" testId="disk-largest">
        {largestRows(diskUsage).map((plugin, index) => (
          <div key={`${index}-${plugin.id}`} className="flex items-center gap-3" data-testid="largest-row">
            <span className="w-6 shrink-0 text-right text-sm text-[var(--text-muted)]">{index + 1}.</span>
            <FormatChip format={plugin.format} />
            <span className="min-w-0 flex-1">
              <span className="block truncate text-sm font-medium text-[var(--text-dark)]">{plugin.name}</span>
              <span className="block truncate text-xs text-gray-500">{plugin.manufacturer}</span>
            </span>
            <span className="w-24 shrink-0 text-right text-sm tabular-nums text-[var(--text-dark)]">{sizeText(plugin.size)}</span>
          </div>
        ))}
      </Card>
    </div>
  );
}
