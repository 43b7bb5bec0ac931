// Draws each of the panel's tables marked data-grafico as a chart above it. The tables stay:
// they are the answer without scripts, and the numbers behind each bar.
'use strict';

document.addEventListener('DOMContentLoaded', function () {
    if (typeof Chart === 'undefined')
        return;
    // Bootstrap's own colours, so the charts match the page.
    const palette = ['#0d6efd', '#198754', '#fd7e14', '#6f42c1', '#dc3545', '#20c997',
                     '#ffc107', '#0dcaf0', '#d63384', '#6c757d', '#adb5bd', '#495057'];
    const money = new Intl.NumberFormat('pt-BR', { style: 'currency', currency: 'BRL' });
    document.querySelectorAll('table[data-grafico]').forEach(function (table) {
        const rows = Array.from(table.querySelectorAll('tbody tr')).filter(function (row) {
            return row.querySelector('td[data-valor]');
        });
        if (rows.length === 0)
            return;
        const labels = rows.map(function (row) { return row.querySelector('th').textContent; });
        const values = rows.map(function (row) {
            return Number(row.querySelector('td[data-valor]').dataset.valor);
        });
        const heading = table.querySelectorAll('thead th')[1].textContent;
        const isCost = heading === 'Custo';
        // Cost is kept in ten-thousandths of a real.
        const data = isCost ? values.map(function (value) { return value / 10000; }) : values;
        const kind = table.dataset.grafico;
        const canvas = document.createElement('canvas');
        canvas.setAttribute('role', 'img');
        canvas.setAttribute('aria-label', table.closest('section').querySelector('h2').textContent);
        table.parentNode.insertBefore(canvas, table);
        table.classList.add('visually-hidden');
        new Chart(canvas, {
            type: kind === 'barh' ? 'bar' : kind,
            data: {
                labels: labels,
                datasets: [{
                    label: heading,
                    data: data,
                    backgroundColor: kind === 'doughnut' ? palette : palette[0],
                    borderColor: palette[0],
                    pointRadius: data.length > 120 ? 0 : 2
                }]
            },
            options: {
                indexAxis: kind === 'barh' ? 'y' : 'x',
                animation: false,
                plugins: {
                    legend: { display: kind === 'doughnut' },
                    tooltip: {
                        callbacks: {
                            label: function (context) {
                                const value = context.parsed.x !== undefined && kind === 'barh'
                                    ? context.parsed.x
                                    : (kind === 'doughnut' ? context.parsed : context.parsed.y);
                                return isCost ? money.format(value) : String(value);
                            }
                        }
                    }
                }
            }
        });
    });
});
