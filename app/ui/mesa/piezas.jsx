// Small shared pieces of the table screen: icons, the info button, tooltip attributes, clickable
// elements, and `Ayudas`, which shows every tooltip and info popup of the screen as text nodes.
import React, { useEffect, useRef, useState } from "react";
import { leerTip, lugarTip, lugarInfo, contarClic, tocaPista } from "./ayudas.js";

const TRAZOS = {
  check: "M5 12l5 5 9-10", cruz: "M6 6l12 12M18 6L6 18", play: "M7 5l12 7-12 7z", pausa: "M7 5h3v14H7zM14 5h3v14h-3z",
  altavoz: "M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 010 6", mudo: "M4 9h4l5-4v14l-5-4H4zM16 9l5 6M21 9l-5 6",
  onda: "M3 12h2M7 8v8M11 5v14M15 8v8M19 11v2", ondaNo: "M3 12h2M7 8v8M11 5v14M15 8v8M3 3l18 18",
  ojo: "M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM12 9a3 3 0 110 6 3 3 0 010-6", ojoNo: "M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM3 3l18 18",
  plegar: "M6 9l6 6 6-6", chincheta: "M9 3h6l-1 6 3 3H7l3-3zM12 12v9", mic: "M9 5a3 3 0 016 0v6a3 3 0 01-6 0zM5 11a7 7 0 0014 0M12 18v3",
  micNo: "M9 5a3 3 0 016 0v6a3 3 0 01-6 0zM5 11a7 7 0 0014 0M12 18v3M3 3l18 18", candado: "M6 11h12v9H6zM8 11V8a4 4 0 018 0v3",
  columnas: "M4 5h16v14H4zM10 5v14M15 5v14", maxi: "M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5", mini: "M9 4v5H4M15 4v5h5M9 20v-5H4M15 20v-5h5",
  skim: "M4 12h16M12 4v16", skimNo: "M4 12h16M3 3l18 18", ayuda: "M12 21a9 9 0 100-18 9 9 0 000 18zM9.5 9a2.5 2.5 0 115 0c0 2-2.5 2-2.5 4M12 17h.01",
  angulos: "M3 7h8v10H3zM13 7h8v10h-8z", angulosNo: "M3 7h8v10H3zM13 7h8v10h-8zM3 3l18 18", lupa: "M11 18a7 7 0 100-14 7 7 0 000 14zM16 16l5 5",
  copiar: "M8 8h12v12H8zM4 16V4h12", mano: "M8 13V5a1.5 1.5 0 013 0v6M11 11V4a1.5 1.5 0 013 0v7M14 11V5a1.5 1.5 0 013 0v9a7 7 0 01-12 4l-2-4a1.5 1.5 0 012.5-1.5L8 15",
  mas: "M5 12h.01M12 12h.01M19 12h.01",
  reloj: "M12 21a9 9 0 100-18 9 9 0 000 18zM12 7v5l3 3", alerta: "M12 3l10 18H2zM12 10v5M12 18h.01",
};
const LLENOS = new Set(["play", "pausa"]);

export function Icono({ n, tam = 16, grosor = 1.8 }) {
  const lleno = LLENOS.has(n);
  return (
    <svg className="icono" width={tam} height={tam} viewBox="0 0 24 24" aria-hidden="true" fill={lleno ? "currentColor" : "none"}
      stroke={lleno ? "none" : "currentColor"} strokeWidth={grosor} strokeLinecap="round" strokeLinejoin="round">
      <path d={TRAZOS[n] || ""} />
    </svg>
  );
}

// The tooltip attribute; `conNombre` also names the element by the title.
export const tip = (texto) => ({ "data-tip": texto });
export const tipNombre = (texto) => ({ "data-tip": texto, "aria-label": String(texto).split("|")[0] });

// An element that acts as a button: focusable, Enter or Space activate it and stop there.
export function pulsable(hacer) {
  return {
    role: "button", tabIndex: 0, onClick: hacer,
    onKeyDown: (e) => {
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        e.stopPropagation();
        hacer(e);
      }
    },
  };
}

let numeroInfo = 0;
export function BotonInfo({ texto, t }) {
  const [id] = useState(() => `info${++numeroInfo}`);
  return (
    <button type="button" className="info" data-info={texto} aria-label={t.tira.masInfo} aria-describedby={id}>
      i<span id={id} hidden>{texto}</span>
    </button>
  );
}

const ventana = () => ({ ancho: window.innerWidth, alto: window.innerHeight });

// The tooltips and info popups of everything inside `raiz`.
export function Ayudas({ raiz, pista, almacen = globalThis.localStorage }) {
  const [mostrado, setMostrado] = useState(null);
  const [info, setInfo] = useState(null);
  const caja = useRef(null);
  const cajaInfo = useRef(null);
  const estado = useRef({ el: null, reloj: null, ocultado: 0 });

  useEffect(() => {
    const r = raiz.current;
    if (!r) return undefined;
    const e = estado.current;
    const ocultar = () => {
      clearTimeout(e.reloj);
      if (e.el) e.ocultado = Date.now();
      e.el = null;
      setMostrado(null);
    };
    const sobre = (ev) => {
      const el = ev.target.closest?.("[data-tip]");
      const conInfo = ev.target.closest?.("[data-info]");
      setInfo(conInfo && r.contains(conInfo) ? { el: conInfo, texto: conInfo.getAttribute("data-info") } : null);
      if (el === e.el) return;
      ocultar();
      if (!el || !r.contains(el)) return;
      e.el = el;
      const mostrar = () => {
        const d = leerTip(el.getAttribute("data-tip"));
        setMostrado({ el, ...d, pista: tocaPista(almacen, d.clave) });
      };
      if (Date.now() - e.ocultado < 400) mostrar();
      else e.reloj = setTimeout(mostrar, 500);
    };
    const presion = () => ocultar();
    const clic = (ev) => {
      // Only mouse clicks count towards the hint (a keyboard activation has no pointer detail).
      if (ev.detail === 0) return;
      const el = ev.target.closest?.("[data-tip]");
      if (el && r.contains(el)) contarClic(almacen, leerTip(el.getAttribute("data-tip")).clave);
    };
    const foco = (ev) => {
      const conInfo = ev.target.closest?.("[data-info]");
      setInfo(conInfo ? { el: conInfo, texto: conInfo.getAttribute("data-info") } : null);
    };
    const sinFoco = () => setInfo(null);
    const oyentes = [["mouseover", sobre, false], ["mousedown", presion, true], ["click", clic, true], ["focusin", foco, false],
      ["focusout", sinFoco, false], ["mouseleave", ocultar, false]];
    for (const [n, f, c] of oyentes) r.addEventListener(n, f, c);
    return () => {
      clearTimeout(e.reloj);
      for (const [n, f, c] of oyentes) r.removeEventListener(n, f, c);
    };
  }, [raiz.current]);

  useEffect(() => {
    const c = caja.current;
    if (!mostrado || !c) return;
    const enHerr = Boolean(mostrado.el.closest("#herr"));
    const p = lugarTip(mostrado.el.getBoundingClientRect(), c.offsetWidth, c.offsetHeight, ventana(), enHerr);
    c.style.left = `${p.x}px`;
    c.style.top = `${p.y}px`;
    c.style.visibility = "visible";
  }, [mostrado]);
  useEffect(() => {
    const c = cajaInfo.current;
    if (!info || !c) return;
    const p = lugarInfo(info.el.getBoundingClientRect(), c.offsetWidth, c.offsetHeight, ventana());
    c.style.left = `${p.x}px`;
    c.style.top = `${p.y}px`;
    c.style.visibility = "visible";
  }, [info]);

  return (
    <>
      <div id="infoPop" ref={cajaInfo} className="m-infopop" hidden={!info} style={{ visibility: "hidden" }}>{info?.texto}</div>
      <div id="tipRapido" ref={caja} className="m-tip" role="tooltip" hidden={!mostrado} style={{ visibility: "hidden" }}>
        {mostrado ? (
          <>
            <b>{mostrado.titulo}</b>
            {mostrado.lineas.map((l, i) => <span key={i} className="m-tip-linea">{l}</span>)}
            {mostrado.teclas.length ? (
              <span className={`m-teclas${mostrado.pista ? " m-pista" : ""}`}>
                {mostrado.teclas.map((k) => <kbd key={k}>{k}</kbd>)}
                {mostrado.pista ? <span className="m-pista-texto">{pista(mostrado.teclas)}</span> : null}
              </span>
            ) : null}
          </>
        ) : null}
      </div>
    </>
  );
}
