// The program's icon, drawn as the bundle's icon is, for the About pane.
const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024">
<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#232326"/><stop offset="1" stop-color="#0B0B0C"/></linearGradient></defs>
<rect width="1024" height="1024" rx="229.1" fill="url(#g)"/>
<rect x="1.5" y="1.5" width="1021" height="1021" rx="227.6" fill="none" stroke="#FFFFFF" stroke-opacity="0.08" stroke-width="3"/>
<g transform="translate(512 512) rotate(45) scale(1.24272)">
<path d="M0 -205A205 205 0 0 0 0 205Z" fill="#E6E04B" transform="translate(-17 -67.65)"/>
<path d="M0 -205A205 205 0 0 1 0 205Z" fill="#F2F2F0" transform="translate(17 67.65)"/>
</g>
</svg>`;

export const programIconAddress = `data:image/svg+xml,${encodeURIComponent(svg)}`;
