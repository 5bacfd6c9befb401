import { memo } from 'react';
import { Check, KeyRound } from 'lucide-react';
import { licenseBadges, listTileColor } from '../logic/badges.js';

const BADGE_STYLES = {
  ilok: 'bg-blue-100 text-blue-700',
  serial: 'bg-green-100 text-green-700',
  free: 'bg-yellow-100 text-yellow-800',
};

// One plug-in of the list. The callbacks take the plug-in, so the list hands every row the same
// functions and a row re-renders only when its own record or marks change.
//
// The keys are the list's (it is one Tab stop, its active row): only the active row and its
// switch take Tab, the check box is reached by ArrowRight or ticked with Space on the row. It
// fits the list's width (a container query): in a narrow list the tile shrinks, the gaps close
// and the version moves under the name, beside the maker; in a wide one the version has a
// column of its own, capped and cut with an ellipsis before the name is cut. Badges go under the
// name rather than squeeze it.
function PluginListRow({ plugin, rowIndex, isActive, isSelected, isChecked, onSelect, onToggle, onToggleCheck }) {
  const version = `v${plugin.version}`;
  return (
    <div
      role="row"
      tabIndex={isActive ? 0 : -1}
      aria-rowindex={rowIndex + 1}
      data-testid="plugin-row"
      data-plugin-id={plugin.id}
      aria-selected={isSelected}
      aria-label={plugin.name}
      className={`flex cursor-pointer items-center gap-2.5 px-3 py-3 focus-visible:-outline-offset-2 @md:gap-4 @md:px-4 ${isSelected ? 'bg-gray-200' : 'hover:bg-gray-50'}`}
      onClick={() => onSelect(plugin)}
    >
      <button
        type="button"
        role="checkbox"
        tabIndex={-1}
        aria-checked={isChecked}
        aria-label={`Select ${plugin.name}`}
        className={`flex h-5 w-5 shrink-0 items-center justify-center rounded border-2 ${
          isChecked ? 'border-[var(--accent)] bg-[var(--accent)]' : 'border-gray-300 hover:border-[var(--accent)]'
        }`}
        onClick={(event) => {
          event.stopPropagation();
          onToggleCheck(plugin.id);
        }}
      >
        {isChecked ? <Check className="h-3.5 w-3.5 text-[var(--text-dark)]" strokeWidth={3} /> : null}
      </button>
      <div
        className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg text-[10px] font-bold text-white @md:h-12 @md:w-12 @md:text-xs"
        style={{ backgroundColor: listTileColor(plugin.format) }}
      >
        {plugin.format}
      </div>
      <div className="min-w-[8rem] flex-1">
        <div className="flex min-w-0 flex-wrap items-center gap-x-2 gap-y-0.5">
          <span className="max-w-full min-w-0 truncate font-semibold text-[var(--text-dark)]" data-testid="plugin-name" title={plugin.name}>
            {plugin.name}
          </span>
          {licenseBadges(plugin).map((badge) => (
            <span
              key={badge.kind}
              data-testid="license-badge"
              className={`inline-flex shrink-0 items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium ${BADGE_STYLES[badge.kind]}`}
            >
              <KeyRound className="h-3 w-3" aria-hidden="true" />
              {badge.label}
            </span>
          ))}
        </div>
        {/* In a narrow list the maker gives way before the version beside it. */}
        <div className="flex min-w-0 text-sm text-[var(--text-muted)]">
          <span className="min-w-0 truncate">{plugin.manufacturer}</span>
          <span className="max-w-[65%] shrink-0 truncate font-mono whitespace-pre @md:hidden" title={version}>
            {' · '}
            {version}
          </span>
        </div>
        <div className="truncate font-mono text-xs opacity-70">{plugin.path}</div>
      </div>
      <div className="hidden max-w-[9rem] min-w-0 truncate text-right font-mono text-sm text-[var(--text-muted)] @md:block" data-testid="plugin-version" title={version}>
        {version}
      </div>
      <button
        type="button"
        role="switch"
        tabIndex={isActive ? 0 : -1}
        aria-checked={Boolean(plugin.enabled)}
        aria-label={`${plugin.enabled ? 'Disable' : 'Enable'} ${plugin.name}`}
        className={`relative h-6 w-12 shrink-0 rounded-full transition-colors duration-200 ${
          plugin.enabled ? 'bg-[var(--accent)]' : 'bg-gray-300'
        }`}
        onClick={(event) => {
          event.stopPropagation();
          onToggle(plugin);
        }}
      >
        <span
          className={`absolute top-0.5 left-0.5 h-5 w-5 rounded-full bg-white shadow transition-transform duration-200 ${
            plugin.enabled ? 'translate-x-6' : 'translate-x-0'
          }`}
        />
      </button>
    </div>
  );
}

export default memo(PluginListRow);
