// Small shared pieces of the table screen: icons, the info button, tooltip attributes, clickable
// elements, and `Ayudas`, which shows every tooltip and info popup of the screen as text nodes.
import React, { useEffect, useRef, useState } from "react";
import { leerTip, lugarTip, lugarInfo, contarClic, tocaPista } from "./ayudas.js";
import { TRAZOS } from "./iconos.js";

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
