// A label as wide as the longest text it can show, so that a button keeps its size, and what
// stands beside it its place, when its text changes (a sort key, a tick, a flash). `className`
// is the outer box's, for showing or hiding the label as a whole.
export default function SteadyLabel({ text, forms, className = '' }) {
  return (
    <span className={className}>
      <span className="inline-grid text-center">
        <span className="col-start-1 row-start-1">{text}</span>
        {forms.map((form) => (
          <span key={form} aria-hidden="true" className="invisible col-start-1 row-start-1">
            {form}
          </span>
        ))}
      </span>
    </span>
  );
}
