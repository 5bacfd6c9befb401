// One section of the settings dialog: a heading led by a small icon, a muted line saying what
// the section is for, then its content.
export default function SettingsSection({ icon: Icon, iconClassName, title, description, children }) {
  return (
    <section className="mb-6">
      <h3 className="flex items-center gap-2 text-sm font-semibold text-[var(--text-dark)]">
        <Icon className={`h-4 w-4 shrink-0 ${iconClassName}`} aria-hidden="true" />
        {title}
      </h3>
      <p className="mb-3 mt-0.5 text-xs text-[var(--text-muted)]">{description}</p>
      {children}
    </section>
  );
}
